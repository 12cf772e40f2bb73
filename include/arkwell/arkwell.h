/* libarkwell: reads and writes APK archives of format generations 2 and 3.
 *
 * Usable from C99 and C++. Every handle is opaque and belongs to the caller
 * from the call that makes it to the call that frees it. No exception, abort
 * or output ever leaves the library: each int function returns ARKWELL_OK or
 * a negative ARKWELL_ERROR_ code and, on failure, leaves a message for
 * arkwell_last_error. A refused call changes nothing: no handle, output
 * parameter or buffer is touched when a call is refused for its arguments.
 *
 * Threads: several threads may read one reader at once (arkwell_reader_
 * generation, count, entry, find, read, stream, extract and extract_all, and
 * arkwell_member_open),
 * each member handle used by one thread at a time; a writer is used by one
 * thread at a time. Different handles may be used on different threads at
 * once. docs/api.md describes every function with its ownership, errors and
 * threads. */
#ifndef ARKWELL_ARKWELL_H
#define ARKWELL_ARKWELL_H

#include <stddef.h>
#include <stdint.h>

#if defined(_WIN32) || defined(__CYGWIN__)
#define ARKWELL_API
#elif defined(__GNUC__)
#define ARKWELL_API __attribute__((visibility("default")))
#else
#define ARKWELL_API
#endif

/* The functions never throw; C++ callers may rely on it. */
#ifdef __cplusplus
#define ARKWELL_NOEXCEPT noexcept
#else
#define ARKWELL_NOEXCEPT
#endif

/* The library's version, the same as arkwell_version() gives. */
#define ARKWELL_VERSION_MAJOR 1
#define ARKWELL_VERSION_MINOR 2
#define ARKWELL_VERSION_PATCH 0

#ifdef __cplusplus
extern "C" {
#endif

/* Results. Every failure is negative. */
enum {
  ARKWELL_OK = 0,
  ARKWELL_ERROR_IO = -1,          /* a file could not be opened, read or written, or the system
                                     failed */
  ARKWELL_ERROR_FORMAT = -2,      /* the archive or a member breaks a rule of the format */
  ARKWELL_ERROR_RANGE = -3,       /* a size or position does not fit the format's fields */
  ARKWELL_ERROR_MEMORY = -4,      /* memory ran out */
  ARKWELL_ERROR_ARGUMENT = -5,    /* a null handle or pointer, an index past the end, a buffer
                                     smaller than the member */
  ARKWELL_ERROR_COMPRESSION = -6, /* zlib failed for a reason of its own */
  ARKWELL_ERROR_NOT_FOUND = -7,   /* no member has the name asked for */
  ARKWELL_ERROR_STOPPED = -8,     /* the sink returned non-zero */
  ARKWELL_ERROR_SOURCE = -9,      /* a source given to the writer could not be opened or read;
                                     the writer stays usable */
  ARKWELL_ERROR_EXISTS = -10      /* extraction: something is already at the member's path */
};

/* Bits of arkwell_entry.flags: the format's Flags field. */
#define ARKWELL_ENTRY_SCRAMBLED 1u
#define ARKWELL_ENTRY_COMPRESSED 2u

/* Writer options, those of the archivers: /compress and /encrypt. */
#define ARKWELL_COMPRESS 1u /* deflate each member, kept only where strictly shorter */
#define ARKWELL_SCRAMBLE 2u /* scramble each member: not encryption */

/* The library's version, "major.minor.patch"; a static string. */
ARKWELL_API const char* arkwell_version(void) ARKWELL_NOEXCEPT;

/* The calling thread's last failure, in words; "" when no call of this
 * thread has failed. Successful calls leave it as it is. The string belongs
 * to the library and stays valid until the thread's next failing call. */
ARKWELL_API const char* arkwell_last_error(void) ARKWELL_NOEXCEPT;

/* The system's code for the calling thread's last failure (errno, or
 * GetLastError on Windows); 0 when that failure was none of the system's
 * (a damaged archive, a refused argument) or no call of this thread has
 * failed. Set and kept as arkwell_last_error is. */
ARKWELL_API int arkwell_last_system_error(void) ARKWELL_NOEXCEPT;

/* ARKWELL_OK for a stored name (levels joined by '\') that the writer
 * accepts and that ArkwellUnpack extracts on every host;
 * ARKWELL_ERROR_ARGUMENT with the reason otherwise (a null name too): an
 * empty name or level, a "." or ".." level, a leading backslash, a '/', a
 * level beginning ".arkwell-partial-" (any letter case), a control byte, a
 * leading drive ("C:"), or a level Windows reads as a device ("NUL",
 * "con.txt"), a stream (a ':'), a wildcard ("<>\"|?*") or with trailing
 * dots or spaces dropped. */
ARKWELL_API int arkwell_name_check(const char* name) ARKWELL_NOEXCEPT;

typedef struct arkwell_reader arkwell_reader;

/* One member, as its directory record describes it. */
typedef struct arkwell_entry {
  const char* name;   /* the stored name: levels joined by '\', NUL-terminated; owned by
                         the reader and valid until it is closed. Untrusted: check it
                         before making a path of it */
  size_t name_length; /* bytes of name before its NUL */
  uint32_t original_size;
  uint32_t stored_size;
  uint32_t crc32; /* CRC-32 of the original bytes */
  uint32_t offset;
  unsigned flags; /* ARKWELL_ENTRY_ bits */
} arkwell_entry;

/* Receives a member's original bytes in order, in pieces, none of them
 * empty; data is valid only during the call. Returns 0 to go on, non-zero to
 * stop. */
typedef int (*arkwell_sink)(void* context, const void* data, size_t size);

/* Opens the archive at path and reads and checks its header and whole
 * directory. On success *reader is a new reader that keeps the file open
 * until arkwell_reader_close. On failure *reader is left as it was:
 * ARKWELL_ERROR_IO when the file cannot be opened or read,
 * ARKWELL_ERROR_FORMAT when it is not a finished archive of generation 2 or
 * 3. */
ARKWELL_API int arkwell_reader_open(const char* path, arkwell_reader** reader) ARKWELL_NOEXCEPT;

/* As arkwell_reader_open, on the size bytes at data, which the reader reads
 * in place: they must stay unchanged and outlive the reader. data may be
 * null when size is 0. */
ARKWELL_API int arkwell_reader_open_memory(const void* data, size_t size,
                                           arkwell_reader** reader) ARKWELL_NOEXCEPT;

/* The format generation, 2 or 3; ARKWELL_ERROR_ARGUMENT for a null reader. */
ARKWELL_API int arkwell_reader_generation(const arkwell_reader* reader) ARKWELL_NOEXCEPT;

/* The number of members; 0 for a null reader (the last error says so). */
ARKWELL_API size_t arkwell_reader_count(const arkwell_reader* reader) ARKWELL_NOEXCEPT;

/* Fills *entry with member index, in directory order from 0. */
ARKWELL_API int arkwell_reader_entry(const arkwell_reader* reader, size_t index,
                                     arkwell_entry* entry) ARKWELL_NOEXCEPT;

/* Sets *index to the member whose stored name is exactly name (bytes, case
 * and backslashes as stored); ARKWELL_ERROR_NOT_FOUND when there is none. */
ARKWELL_API int arkwell_reader_find(const arkwell_reader* reader, const char* name,
                                    size_t* index) ARKWELL_NOEXCEPT;

/* Writes member index's original bytes to buffer, which holds capacity
 * bytes, at least the member's original_size (ARKWELL_ERROR_ARGUMENT
 * otherwise); buffer may be null when capacity is 0. The stored bytes are
 * unscrambled and inflated as the flags say, and never more than
 * original_size bytes are produced. ARKWELL_ERROR_FORMAT when they do not
 * give exactly original_size bytes with the recorded CRC-32, ARKWELL_ERROR_IO
 * when they cannot be read; on either, every byte the call wrote to buffer
 * is set back to zero, so that it never holds bytes that failed the check. */
ARKWELL_API int arkwell_reader_read(arkwell_reader* reader, size_t index, void* buffer,
                                    size_t capacity) ARKWELL_NOEXCEPT;

/* Hands member index's original bytes to sink, with context, as
 * arkwell_reader_read produces them; memory does not grow with the member's
 * size. The check of the length and the CRC-32 comes after the last piece:
 * on ARKWELL_ERROR_FORMAT or ARKWELL_ERROR_IO the bytes the sink was given
 * must be thrown away. ARKWELL_ERROR_STOPPED when the sink stopped it. */
ARKWELL_API int arkwell_reader_stream(arkwell_reader* reader, size_t index, arkwell_sink sink,
                                      void* context) ARKWELL_NOEXCEPT;

/* Closes the file and frees the reader and every name it handed out. A null
 * reader is allowed and does nothing. Every member handle opened on it must
 * be closed before. */
ARKWELL_API void arkwell_reader_close(arkwell_reader* reader) ARKWELL_NOEXCEPT;

/* ---- Pull reading: a member's bytes at the caller's pace, from any
 * position ---- */

typedef struct arkwell_member arkwell_member;

/* Sets *member to a new handle on member index of reader, at position 0.
 * It belongs to the caller until arkwell_member_close and must be closed
 * before the reader. Several handles, on one member or on several, may be
 * open at once and used on different threads; each handle is used by one
 * thread at a time. ARKWELL_ERROR_ARGUMENT for a null reader or pointer or
 * an index past the end, ARKWELL_ERROR_MEMORY; *member is left as it was. */
ARKWELL_API int arkwell_member_open(arkwell_reader* reader, size_t index,
                                    arkwell_member** member) ARKWELL_NOEXCEPT;

/* Writes the member's next original bytes, from the position on, to buffer,
 * as many as capacity holds or are left, sets *done to their number and
 * moves the position past them; *done = 0 at the end. buffer may be null
 * when capacity is 0. Never more than original_size bytes come out.
 * A pass that reads on from position 0 (from the open, or from a seek to 0)
 * checks the length and the CRC-32: the read that finds the end returns
 * ARKWELL_ERROR_FORMAT when they fail, and every byte of the pass must then
 * be thrown away. After a seek to any other position the bytes are not
 * checked. ARKWELL_ERROR_FORMAT also for damaged compressed data,
 * ARKWELL_ERROR_IO when the archive cannot be read, ARKWELL_ERROR_MEMORY;
 * on a failure *done and the position stay, and the bytes the call wrote are
 * set back to zero. */
ARKWELL_API int arkwell_member_read(arkwell_member* member, void* buffer, size_t capacity,
                                    size_t* done) ARKWELL_NOEXCEPT;

/* Moves the position to position, 0 <= position <= original_size
 * (ARKWELL_ERROR_ARGUMENT otherwise). Costs nothing itself: the next read
 * goes there, in O(log position) in a stored member; in a compressed one by
 * inflating on or from the nearest checkpoint before it (docs/api.md). */
ARKWELL_API int arkwell_member_seek(arkwell_member* member, uint64_t position) ARKWELL_NOEXCEPT;

/* Frees the handle. A null member is allowed and does nothing. */
ARKWELL_API void arkwell_member_close(arkwell_member* member) ARKWELL_NOEXCEPT;

typedef struct arkwell_writer arkwell_writer;

/* Creates the archive at path (truncating a file that is there) for format
 * generation 2 or 3 with options (ARKWELL_ bits) and writes its placeholder
 * header. On success *writer is a new writer; on failure it is left as it
 * was: ARKWELL_ERROR_ARGUMENT for a generation other than 2 or 3 or unknown
 * option bits, ARKWELL_ERROR_IO when the file cannot be created or written.
 * Members go into the archive in the order they are added, as the archivers
 * store them: the same members added in the order in which an archiver meets
 * them give the same bytes. */
ARKWELL_API int arkwell_writer_create(const char* path, int generation, unsigned options,
                                      arkwell_writer** writer) ARKWELL_NOEXCEPT;

/* Adds the size bytes at data (null when size is 0) as the member name, a
 * stored name: levels joined by '\'. Refused with ARKWELL_ERROR_ARGUMENT: a
 * name that is empty, added before, or one that ArkwellUnpack refuses on
 * some host, whatever the running host (an empty, "." or ".." level, a
 * leading backslash, a '/', a level beginning ".arkwell-partial-", a drive, a
 * control byte, a level Windows reads as a device, a stream or a wildcard,
 * or with trailing dots or spaces); with ARKWELL_ERROR_RANGE: 2 GiB or more, or an
 * archive that would reach 4 GiB. A refused add writes nothing and leaves the
 * writer usable, and so does any failure before the member's first byte is
 * written (memory or zlib failing while it is compressed). After a failure
 * while it is written (ARKWELL_ERROR_IO, say) the archive is broken: every
 * call but arkwell_writer_abort and arkwell_writer_finish is refused, and
 * finish only frees. */
ARKWELL_API int arkwell_writer_add(arkwell_writer* writer, const char* name, const void* data,
                                   size_t size) ARKWELL_NOEXCEPT;

/* As arkwell_writer_add with the contents of the regular file at path;
 * ARKWELL_ERROR_SOURCE, with the writer usable, when it cannot be opened or
 * read (the message holds the system's reason). A file of more than 512 MiB,
 * the archivers' in-flight budget, is not held: it is read twice, for its
 * CRC-32 (and the length of its zlib stream when compressing), then to be
 * written, so that memory does not grow with its size. */
ARKWELL_API int arkwell_writer_add_file(arkwell_writer* writer, const char* name,
                                        const char* path) ARKWELL_NOEXCEPT;

/* Produces up to capacity bytes of a member into buffer: returns how many
 * (at least 1 while bytes are left), 0 at the end, or a negative value when
 * it fails. */
typedef long long (*arkwell_source)(void* context, void* buffer, size_t capacity);

/* As arkwell_writer_add with exactly size bytes that source produces, with
 * context; it is not asked for more. ARKWELL_ERROR_SOURCE, with the writer
 * usable and nothing written, when it fails, ends early or returns more than
 * it was asked for. A member stored as it is (no ARKWELL_COMPRESS) of more
 * than 256 KiB goes through a spool file beside the archive, so that memory
 * does not grow with size; a compressed one is held whole up to 512 MiB, and
 * beyond that spooled and read twice as for arkwell_writer_add_file. */
ARKWELL_API int arkwell_writer_add_stream(arkwell_writer* writer, const char* name, uint32_t size,
                                          arkwell_source source, void* context) ARKWELL_NOEXCEPT;

/* Sets the threads that read, compress and write members (and compress the
 * directory) to threads, or to every core the process may use for 0; the
 * default is 1. Only before the first add call (ARKWELL_ERROR_ARGUMENT
 * after it). The archive's bytes never depend on it. With more than one,
 * arkwell_writer_add, add_file and add_stream return once the member is
 * accepted (its name and size checked, its source opened or, for a stream,
 * read): a failure while it is read or written later is returned by the next
 * call on the writer or by arkwell_writer_finish, and breaks the writer. */
ARKWELL_API int arkwell_writer_set_threads(arkwell_writer* writer,
                                           unsigned threads) ARKWELL_NOEXCEPT;

/* Told of a file: its stored name (valid during the call only) and
 * ARKWELL_OK or a negative code; during a call with a negative code,
 * arkwell_last_error on the calling thread says why. */
typedef void (*arkwell_notice)(void* context, const char* name, int result);

/* Walks directory as Arkwell2 and Arkwell3 do (their order, their names, their
 * rules for links; special files and the archive itself left out) and adds
 * every file: the same tree gives the same bytes as the archiver of the
 * writer's generation with the writer's options. notice, if not null, is
 * called once per file in walk order, with context, on one thread at a time
 * (not necessarily the caller's): ARKWELL_OK once it is accepted,
 * ARKWELL_ERROR_SOURCE for a file left out (it could not be opened, or its
 * name holds a backslash); also once, with ARKWELL_ERROR_SOURCE, for each
 * directory left out with all below it (it could not be listed, or its name
 * holds a backslash), under its path below directory with levels joined by
 * '\' (the empty name for directory itself). ARKWELL_ERROR_SOURCE, with
 * the writer usable, when directory cannot be reached. A file that fails
 * while it is read, one of 2 GiB or more, or one whose name was added before
 * ends the walk there: its code is returned and the writer is broken. */
ARKWELL_API int arkwell_writer_add_tree(arkwell_writer* writer, const char* directory,
                                        arkwell_notice notice, void* context) ARKWELL_NOEXCEPT;

/* Writes the stored directory and the final header, closes the file and
 * frees the writer, whatever the result (only a null writer is refused).
 * On failure the archive keeps its placeholder header, which no reader takes
 * for a finished archive. */
ARKWELL_API int arkwell_writer_finish(arkwell_writer* writer) ARKWELL_NOEXCEPT;

/* Closes the file and frees the writer; the unfinished archive keeps its
 * placeholder header. A null writer is allowed and does nothing. */
ARKWELL_API void arkwell_writer_abort(arkwell_writer* writer) ARKWELL_NOEXCEPT;

/* ---- Extraction, with ArkwellUnpack's rules ---- */

#define ARKWELL_EXTRACT_OVERWRITE                            \
  1u /* replace a file or link at the member's path (never a \
        directory) */
#define ARKWELL_EXTRACT_SKIP                                   \
  2u /* leave a file or link at the member's path as it is and \
        count the member as done */

/* Writes member index as a file below target, an existing directory, at the
 * path its stored name makes (its levels made as directories where
 * missing), exactly as ArkwellUnpack extracts it: never outside target,
 * never through a link that is already there (at any level), never leaving
 * part of a file under the member's name (the bytes go to a temporary in
 * the member's directory and get the name once their length and CRC-32
 * checked out). flags: at most one of the ARKWELL_EXTRACT_ bits.
 * ARKWELL_ERROR_FORMAT for a name ArkwellUnpack refuses on the running host
 * and for damaged data, ARKWELL_ERROR_EXISTS when something is at the path
 * (or a level of it is no plain directory) and the flags do not let it be
 * replaced or skipped, ARKWELL_ERROR_IO when target is not an existing
 * directory or a write fails. */
ARKWELL_API int arkwell_reader_extract(arkwell_reader* reader, size_t index, const char* target,
                                       unsigned flags) ARKWELL_NOEXCEPT;

/* As arkwell_reader_extract for every member, on threads workers (0: every
 * core the process may use); what target holds afterwards is that of one
 * worker. notice, if not null, is called with context once per member in
 * directory order, on one thread at a time (not necessarily the caller's),
 * with its result; during a call with a failure, arkwell_last_error on that
 * thread says why. Every member is tried: ARKWELL_OK when all are there, else
 * the code of the first member that failed. */
ARKWELL_API int arkwell_reader_extract_all(arkwell_reader* reader, const char* target,
                                           unsigned flags, unsigned threads, arkwell_notice notice,
                                           void* context) ARKWELL_NOEXCEPT;

#ifdef __cplusplus
}
#endif

#endif
