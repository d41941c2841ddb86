/*
 * Turns the events of a rip into JSON lines. Each handler builds an Object, chains its members
 * onto it and prints it once. TrackStart and TrackEnd hand the track to DiscReport before they
 * print, while Begin and Summary draw on the disc's record. Values are taken at the moment of the
 * call, so the record has to be up to date before a handler runs.
 */
#include "cli/DiscJson.h"

#include <cstdio>
#include <string>
#include <vector>

#include "cli/Values.h"

namespace corvane {

namespace cli {

namespace {

using Result = TrackRecord::Result;

// An object's members, in the order given.
class Object {
 public:
  // The event name goes in first, so every line begins with it and a reader can tell the events
  // apart by it.
  explicit Object(const std::string& event) { Text("event", event); }
  Object& Text(const std::string& key, const std::string& value) {
    return Raw(key, JsonString(value));
  }
  Object& Number(const std::string& key, double value) {
    char text[64];
    // Rounds to three decimals. The decimal point keeps the trimming below from eating into whole
    // numbers: 100 becomes "100.000", then "100.", then "100", while 12.5 becomes "12.500" and
    // then "12.5".
    std::snprintf(text, sizeof text, "%.3f", value);
    std::string number = text;
    // Whole values as integers; others with no trailing zeros.
    number.erase(number.find_last_not_of('0') + 1);
    if (number.back() == '.') number.pop_back();
    return Raw(key, number);
  }
  Object& Flag(const std::string& key, bool value) { return Raw(key, value ? "true" : "false"); }
  Object& Numbers(const std::string& key, const std::vector<const TrackRecord*>& tracks) {
    // A size above 1 means that a number already follows the bracket, so commas come only between
    // items. An empty list gives "[]".
    std::string list = "[";
    for (const TrackRecord* track : tracks)
      list += (list.size() > 1 ? ", " : "") + std::to_string(track->number);
    return Raw(key, list + "]");
  }
  // The other members end up here. The value is added as it stands, so a caller must pass finished
  // JSON; only the key is quoted. The first member opens the brace, and Print closes it.
  Object& Raw(const std::string& key, const std::string& value) {
    text_ += (text_.empty() ? "{" : ", ") + JsonString(key) + ": " + value;
    return *this;
  }
  void Print() const {
    // The closing brace goes onto a copy, so text_ itself stays open.
    std::fputs((text_ + "}\n").c_str(), stdout);
    std::fflush(stdout);
  }

 private:
  std::string text_;
};

}  // namespace

DiscJson::DiscJson(const DiscRecord& disc) : DiscReport(disc) {}

void DiscJson::Begin() {
  const LookupResult& lookup = disc_.lookup;
  const DiscNames& names = disc_.names;
  Object("lookup")
      .Text("result", OutcomeWord(lookup.outcome))
      .Text("source", SourceWord(names.source))
      .Text("discid", disc_.discId)
      .Text("category", lookup.category)
      .Text("reason", lookup.reason)
      .Text("artist", names.artist)
      .Text("album", names.album)
      .Text("year", names.year)
      .Text("genre", names.genre)
      .Print();
}

void DiscJson::TrackStart(const TrackRecord& track) {
  DiscReport::TrackStart(track);
  Object("track-start")
      .Number("track", track.number)
      .Text("file", track.path)
      .Text("title", track.title)
      .Text("artist", track.artist)
      .Text("isrc", track.isrc)
      .Number("sectors", track.sectors)
      .Number("seconds", track.AudioSeconds())
      .Print();
}

void DiscJson::Progress(const TrackRecord& track, const Where& where) {
  Object event("progress");
  // discShare is a fraction and is scaled here, so 0.25 goes out as 25; percent and stagePercent
  // are passed on as they are.
  event.Number("track", track.number)
      .Number("percent", where.percent)
      .Text("stage", StageWord(where.stage))
      .Number("stage_percent", where.stagePercent)
      .Number("disc_percent", where.discShare * 100);
  // Without a speed there is no estimate of the time left either, so both members are then absent
  // rather than zero.
  if (where.speed > 0) event.Number("speed", where.speed).Number("seconds_left", where.secondsLeft);
  event.Print();
}

void DiscJson::TrackEnd(const TrackRecord& track) {
  DiscReport::TrackEnd(track);
  // A stopped track goes out as track-error too, and its "stopped" member tells it from one that
  // failed.
  Object event(track.result == Result::Ripped ? "track-done" : "track-error");
  event.Number("track", track.number)
      .Text("file", track.path)
      .Number("seconds", track.AudioSeconds())
      .Number("retries", track.retries)
      .Number("elapsed", track.secondsTaken);
  if (track.result == Result::Ripped) {
    const corvane::TrackChecksums& sums = track.checksums;
    event.Text("crc32", Hex8(sums.CRC32))
        .Text("crc32_no_silence", Hex8(sums.CRC32NoSilence))
        .Text("arv1", Hex8(sums.AccurateRipV1))
        .Text("arv2", Hex8(sums.AccurateRipV2))
        .Text("accuraterip", MarkWord(track.accurateRip.result))
        .Text("accuraterip_text", MarkText(track.accurateRip))
        .Number("confidence", track.accurateRip.confidence);
    // These members appear only when the track was tested, so a reader must not take their absence
    // for a mismatch.
    if (const corvane::TestAndCopyResult& t = track.testAndCopy; t.Tested)
      event.Text("test_crc32", Hex8(t.TestCRC32))
          .Text("copy_crc32", Hex8(t.CopyCRC32))
          .Flag("match", t.Match)
          .Number("sectors_differed", t.SectorsDiffered)
          .Number("sectors_unresolved", t.SectorsUnresolved);
  }
  if (track.result != Result::Ripped)
    event.Flag("stopped", track.result == Result::Stopped)
        .Number("error", track.errorNumber)
        .Text("message", track.error);
  event.Print();
}

void DiscJson::Summary(const std::string& playlist, const std::string& cue,
                       const std::string& log) {
  // When no time was counted the speed is given as 0, which avoids a division by zero. Otherwise
  // 3000 s of audio in 300 s give a speed of 10.
  const double taken = disc_.secondsTaken;
  Object("summary")
      .Numbers("ripped", disc_.With(Result::Ripped))
      .Numbers("failed", disc_.With(Result::Failed))
      .Numbers("skipped", disc_.With(Result::Data))
      .Flag("stopped", disc_.stopped)
      .Number("audio_seconds", disc_.RippedSeconds())
      .Number("elapsed_seconds", taken)
      .Number("speed", taken > 0 ? disc_.RippedSeconds() / taken : 0)
      .Number("read_errors", disc_.ReadErrors())
      .Number("read_retries", disc_.Retries())
      .Text("accuraterip", LookupWord(disc_.accurateRip.outcome))
      .Text("accuraterip_reason", disc_.accurateRip.reason)
      .Numbers("accurate", disc_.Marked(AccurateRipMark::Result::Accurate))
      .Numbers("mismatch", disc_.Marked(AccurateRipMark::Result::Mismatch))
      .Numbers("unverified", disc_.Unverified())
      .Text("folder", disc_.folder)
      .Text("playlist", playlist)
      .Text("cue_sheet", cue)
      .Text("log", log)
      .Print();
}

}  // namespace cli

}  // namespace corvane
