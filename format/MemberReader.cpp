#include "format/MemberReader.h"

#include <algorithm>
#include <new>
#include <optional>
#include <vector>

#include "format/Seeds.h"
#include "transforms/PullInflater.h"

namespace arkwell {

namespace {

constexpr std::size_t kChunk = 64 * 1024;

[[noreturn]] void Damaged(const TAPKEntry& entry) {
  throw EFormatError("damaged compressed data for " + entry.Name);
}

[[noreturn]] void WrongLength(const TAPKEntry& entry) {
  throw EFormatError("wrong length for " + entry.Name);
}

}  // namespace

// The inflater of a compressed member, where it stands in the stored and the
// original bytes, and its checkpoints.
class TMemberReader::TInflation {
 public:
  // key: the keystream at the first stored byte; none when not scrambled.
  TInflation(TByteSource& source, const TAPKEntry& entry, std::optional<TScrambler> key,
             TCheckpointPlan plan)
      : Source_(source),
        Entry_(entry),
        Start_(key),
        Key_(key),
        Input_(kChunk),
        Scratch_(kChunk),
        Most_(plan.Most),
        Interval_(plan.FirstInterval) {}

  // Fills out with the original bytes from position on.
  void ReadAt(std::uint64_t position, std::span<std::uint8_t> out) {
    try {
      MoveTo(position);
      Produce(out);
    } catch (const std::bad_alloc&) {
      // zlib keeps failing once its memory ran out: the next read starts
      // again from a checkpoint, when memory may be back.
      Inflater_.reset();
      throw;
    }
  }

  // At the end of the original bytes: the stream must end there, with the
  // last stored byte.
  void FinishStream() {
    MoveTo(Entry_.OriginalSize);
    std::uint8_t extra = 0;
    while (!Ended_) {
      if (!Produce(std::span(&extra, 1), true)) Damaged(Entry_);  // it goes on past the end
    }
    if (InputStart_ != InputEnd_ || In_ != Entry_.StoredSize) Damaged(Entry_);
  }

 private:
  struct TCheckpoint {
    std::uint64_t In = 0;
    std::uint64_t Out = 0;
    std::unique_ptr<TPullInflater> State;
  };

  // Brings the inflater to original byte position: on from where it is when
  // that is not behind position and no checkpoint is nearer; from the nearest
  // checkpoint before it, or from the start, otherwise.
  void MoveTo(std::uint64_t position) {
    auto after = std::upper_bound(
        Checkpoints_.begin(), Checkpoints_.end(), position,
        [](std::uint64_t p, const TCheckpoint& checkpoint) { return p < checkpoint.Out; });
    const TCheckpoint* nearest = after == Checkpoints_.begin() ? nullptr : &*(after - 1);
    const bool goOn = Inflater_ && Out_ <= position && (nearest == nullptr || nearest->Out <= Out_);
    if (!goOn) {
      if (nearest != nullptr) {
        Restart(std::make_unique<TPullInflater>(*nearest->State), nearest->In, nearest->Out);
      } else {
        Restart(std::make_unique<TPullInflater>(), 0, 0);
      }
    }
    while (Out_ < position) {
      const auto skip = static_cast<std::size_t>(std::min<std::uint64_t>(position - Out_, kChunk));
      Produce(std::span(Scratch_.data(), skip));
    }
  }

  void Restart(std::unique_ptr<TPullInflater> inflater, std::uint64_t in, std::uint64_t out) {
    Inflater_ = std::move(inflater);
    In_ = in;
    Out_ = out;
    Ended_ = false;
    InputStart_ = InputEnd_ = 0;
    Key_ = Start_;
    if (Key_) Key_->Skip(in);
  }

  // Inflates exactly out.size() bytes into out. With past set, out lies past
  // OriginalSize: false when the stream gives a byte there.
  bool Produce(std::span<std::uint8_t> out, bool past = false) {
    while (!out.empty() && !Ended_) {
      if (InputStart_ == InputEnd_) Refill();
      TPullInflater::TStep step;
      const std::span<const std::uint8_t> input(Input_.data() + InputStart_,
                                                InputEnd_ - InputStart_);
      if (!Inflater_->Inflate(input, out, step)) Damaged(Entry_);
      InputStart_ += step.Consumed;
      In_ += step.Consumed;
      Out_ += step.Produced;
      out = out.subspan(step.Produced);
      Ended_ = step.Ended;
      if (past && step.Produced > 0) return false;
      if (!past) TakeCheckpoint();
    }
    if (!out.empty() && !past) WrongLength(Entry_);  // the stream ended early
    return true;
  }

  // The next stored bytes, unscrambled; the stored bytes ending before the
  // stream does is damage.
  void Refill() {
    const std::uint64_t left = Entry_.StoredSize - In_;
    if (left == 0) Damaged(Entry_);
    const auto take = static_cast<std::size_t>(std::min<std::uint64_t>(left, Input_.size()));
    const std::span<std::uint8_t> piece(Input_.data(), take);
    Source_.ReadAt(Entry_.Offset + In_, piece);
    if (Key_) Key_->Apply(piece);
    InputStart_ = 0;
    InputEnd_ = take;
  }

  // One interval past the last checkpoint: one more, thinned to every other
  // one with a doubled interval when there are as many as may be.
  void TakeCheckpoint() {
    const std::uint64_t last = Checkpoints_.empty() ? 0 : Checkpoints_.back().Out;
    if (Ended_ || Out_ < last + Interval_) return;
    if (Checkpoints_.size() == Most_) {
      std::size_t kept = 0;
      for (std::size_t i = 1; i < Checkpoints_.size(); i += 2) {
        Checkpoints_[kept++] = std::move(Checkpoints_[i]);
      }
      Checkpoints_.resize(kept);
      Interval_ *= 2;
      if (Out_ < Checkpoints_.back().Out + Interval_) return;
    }
    Checkpoints_.push_back({In_, Out_, std::make_unique<TPullInflater>(*Inflater_)});
  }

  TByteSource& Source_;
  const TAPKEntry& Entry_;
  const std::optional<TScrambler> Start_;  // the keystream at the first stored byte
  std::optional<TScrambler> Key_;          // at the stored byte after the input held
  std::unique_ptr<TPullInflater> Inflater_;
  std::uint64_t In_ = 0;   // stored bytes the inflater has taken
  std::uint64_t Out_ = 0;  // original bytes it has given
  bool Ended_ = false;
  std::vector<std::uint8_t> Input_;  // unscrambled stored bytes not yet taken
  std::size_t InputStart_ = 0;
  std::size_t InputEnd_ = 0;
  std::vector<std::uint8_t> Scratch_;  // where skipped bytes go
  std::vector<TCheckpoint> Checkpoints_;
  const std::size_t Most_;
  std::uint64_t Interval_;
};

TMemberReader::TMemberReader(TByteSource& source, const TArchiveDirectory& directory,
                             const TAPKEntry& entry, TCheckpointPlan plan)
    : Source_(source),
      Entry_(entry),
      Scrambled_((entry.Flags & kFlagScrambled) != 0),
      Seed_(Scrambled_ ? EntrySeed(entry, directory.Rules) : 0),
      PreStep_(directory.Rules.PreStep),
      Key_(Seed_, PreStep_) {
  if ((entry.Flags & kFlagCompressed) != 0) {
    Inflation_ = std::make_unique<TInflation>(
        source, entry, Scrambled_ ? std::optional<TScrambler>(Key_) : std::nullopt, plan);
  }
}

TMemberReader::~TMemberReader() = default;

std::size_t TMemberReader::Read(std::span<std::uint8_t> out) {
  const std::uint64_t size = Entry_.OriginalSize;
  if (Position_ >= size) {
    FinishPass();
    return 0;
  }
  const auto count =
      static_cast<std::size_t>(std::min<std::uint64_t>(out.size(), size - Position_));
  const std::span<std::uint8_t> piece = out.first(count);
  try {
    if (Inflation_) {
      Inflation_->ReadAt(Position_, piece);
    } else {
      ReadStored(piece);
    }
  } catch (...) {
    std::fill(piece.begin(), piece.end(), std::uint8_t{0});
    throw;
  }
  if (Checked_) Crc_.Update(piece);
  Position_ += count;
  return count;
}

void TMemberReader::Seek(std::uint64_t position) {
  Position_ = position;
  Checked_ = position == 0;
  Verified_ = false;
  Crc_.Reset();
}

void TMemberReader::ReadStored(std::span<std::uint8_t> out) {
  Source_.ReadAt(Entry_.Offset + Position_, out);
  if (!Scrambled_) return;
  if (KeyAt_ != Position_) {
    Key_ = TScrambler(Seed_, PreStep_);
    Key_.Skip(Position_);
  }
  Key_.Apply(out);
  KeyAt_ = Position_ + out.size();
}

void TMemberReader::FinishPass() {
  if (!Checked_ || Verified_) return;
  if (Inflation_) Inflation_->FinishStream();
  if (Crc_.Final() != Entry_.Crc) throw EFormatError("bad CRC-32 for " + Entry_.Name);
  Verified_ = true;
}

}  // namespace arkwell
