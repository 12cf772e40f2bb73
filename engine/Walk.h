// The depth-first walk of the source tree, in the host's listing order.
#pragma once

#include <string>
#include <vector>

#include "engine/MemberPipeline.h"
#include "platform/File.h"

namespace arkwell {

// Walks the tree below sourceRoot (absolute, ending with a separator) and hands
// every file it meets to pipeline, in order, admitting each on its listed size
// before it is read. A directory that cannot be listed, the source root
// included, is left out with all below it (TFileOutcome::NotListed); the
// files passedOver (the archive being written, the one it replaces) are
// passed over without a notice; "." and ".." are never members; a name
// holding a backslash cannot be stored and is left out
// (TFileOutcome::NameRefused). Any depth works: levels are listed relative
// to the one above.
//
// Links: a directory on the current walk path is never entered again; a
// directory reached through a link is walked only at the first link that
// reaches it (a real directory is always walked), so the walk is bounded by
// the size of the tree however many paths links make through it.
void WalkSourceTree(const std::string& sourceRoot, std::vector<platform::TFileId> passedOver,
                    TMemberPipeline& pipeline);

}  // namespace arkwell
