// Files written whole or not at all: the text goes to a temporary file beside
// the target, which takes the target's name only when every write, the flush
// to disk and the close have succeeded. "-" stands for standard output,
// checked when finished. A temporary file is removed on every way out: the
// file abandoned, the process ending by exit, or by a signal that ends it
// (hangup, interrupt, termination, abort, a crash, a full file-size limit).
#pragma once

#include <sys/types.h>

#include <cstdio>
#include <functional>
#include <string>

class OutputFile {
 public:
  // Opens `path` for writing ("-": standard output). When it cannot be
  // opened, prints "Could not write to <path>" on standard error and
  // stream() is null. Nothing is written to `path` itself before finish().
  explicit OutputFile(std::string path);
  // A file that was not finished is removed; the target keeps what it held.
  ~OutputFile();
  OutputFile(const OutputFile &) = delete;
  OutputFile &operator=(const OutputFile &) = delete;

  FILE *stream() const { return stream_; }
  // A stream for a writer that closes the stream it is given: what it writes
  // goes into this file, and closing it leaves this file open (standard
  // output is lent as itself). finish() closes a lent stream left open. Null
  // when this file did not open or the stream cannot be made.
  FILE *lend();
  explicit operator bool() const { return stream_ != nullptr; }
  const std::string &path() const { return path_; }

  // Checks every write and the close, then puts the file in place. Returns
  // true when all that was written has arrived; otherwise prints "Could not
  // write to <path>" (standard output: "Could not write to standard output")
  // and removes the temporary file. A second call returns the first answer.
  bool finish();

 private:
  void open();
  bool fail();
  void close_lent();
  static ssize_t lent_write(void *file, const char *bytes, size_t size);
  static int lent_close(void *file);

  std::string path_;
  std::string target_;     // where the file lands (a link followed)
  std::string temporary_;  // empty: written in place (standard output, a device)
  int slot_ = -1;          // where the temporary name is kept for removal on a signal
  FILE *stream_ = nullptr;
  FILE *lent_ = nullptr;  // open while a writer holds it
  bool finished_ = false;
  bool ok_ = false;
};

// Writes a file whole or not at all ("-": standard output) with `write`.
// False after "Could not write to %s".
bool write_whole(const std::string &path, const std::function<void(FILE *)> &write);

// True when a file could be written at `path` now (standard output for "-"):
// the folder takes a new file and an existing file may be replaced. Leaves
// nothing behind and prints nothing.
bool output_path_writable(const std::string &path);

// A file's identity on this machine (device and inode), to tell whether two
// names, or a name and an open stream, are the same file.
struct FileIdentity {
  unsigned long long device = 0;
  unsigned long long inode = 0;
  bool known = false;
  bool operator==(const FileIdentity &) const = default;
};

// The identity of the file behind a name (links followed) or an open
// stream; not known when there is no such file.
FileIdentity identity_of(const std::string &path);
FileIdentity identity_of(FILE *stream);

// True when both identities are known and name the same file.
bool same_file(const FileIdentity &a, const FileIdentity &b);

// Where a name points for comparing outputs with inputs and with each other:
// the file's identity when it exists, else the name made absolute with its
// folder's links followed (so "a.tsv" and "./a.tsv" are one place).
struct PathKey {
  FileIdentity identity;
  std::string resolved;
};
PathKey path_key(const std::string &path);
bool same_place(const PathKey &a, const PathKey &b);

// Removes every temporary file not yet put in place. Safe inside a signal
// handler; the signal and exit handlers call it.
void remove_temporary_files();
