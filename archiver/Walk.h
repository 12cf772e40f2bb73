// The depth-first walk of the source tree, in the host's listing order.
#pragma once

#include <string>

#include "archiver/MemberPipeline.h"
#include "platform/Platform.h"

namespace arkwell {

// Walks the tree below sourceRoot (absolute, ending with a separator) and hands
// every file it meets to pipeline, in order. Directories that cannot be listed
// contribute nothing; the archive itself (archiveId) is passed over without a
// line; a link back to a directory on the current walk path is left out; a
// name holding a backslash cannot be stored and gets the warning.
void WalkSourceTree(const std::string& sourceRoot, const platform::TFileId& archiveId,
                    TMemberPipeline& pipeline);

}  // namespace arkwell
