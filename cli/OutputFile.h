// Where a command writes what it makes. A regular file (or a name not yet taken) is written
// as NAME.part in the same folder and renamed into place only when complete, so that a run
// that fails or is stopped never leaves a half-made file under the final name; an existing
// file is replaced only with --force. A device, a named pipe or "-" (standard output) is
// written directly and is never removed or replaced.
#pragma once

#include <string>

namespace corvane {

namespace cli {

class OutputFile {
 public:
  // Judges the name: a UsageError-status Failure when it names a regular file that exists
  // (or its .part does) and `force` is not set, a folder, or a terminal as standard output.
  OutputFile(std::string name, bool force, bool keepPartial);
  // An uncommitted .part file goes, unless it is to be kept.
  ~OutputFile();
  OutputFile(const OutputFile&) = delete;
  OutputFile& operator=(const OutputFile&) = delete;

  const std::string& Name() const { return name_; }
  bool Direct() const { return kind_ != Kind::File; }
  bool Stdout() const { return kind_ == Kind::Stdout; }
  // Whether the destination can seek (a file or a disk device, not a pipe).
  bool Seekable() const { return seekable_; }
  // Whether it is a regular file, as NAME.part is and standard output may be.
  bool Regular() const { return regular_; }
  // What to open: NAME.part, the device, or standard output's name in /proc.
  const std::string& Path() const { return path_; }
  // Makes NAME.part (refusing one that appeared meanwhile); a Failure with the system's
  // reason when it cannot be made, and one when NAME is a file of an attached disc (its
  // image's sheet, BIN or WAVE file, or a drive's node). Nothing more to do for a direct
  // destination.
  void Create();
  // Puts NAME.part in place as NAME (without --force, never over a file that appeared
  // meanwhile).
  void Commit();
  // The run did not complete: removes NAME.part unless --keep-partial. Answers what became
  // of it, for the message ("" for a direct destination).
  std::string Abandon();
  // Whether standard output's reader went away (a closed pipe).
  static bool StdoutGone();

 private:
  enum class Kind { File, Device, Stdout };

  // Removes a NAME.part that no run holds; a Failure when one does.
  void RemoveLeftover();
  // Whether NAME.part is still the file `fd` holds.
  bool Names(int fd) const;
  void Release();

  std::string name_;
  std::string path_;
  Kind kind_ = Kind::File;
  bool force_;
  bool keep_;
  bool seekable_ = true;
  bool regular_ = true;
  bool created_ = false;
  bool committed_ = false;
  int fd_ = -1;  // NAME.part, locked while this run writes it
};

}  // namespace cli

}  // namespace corvane
