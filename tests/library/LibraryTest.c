/* libarkwell through its C API, compiled as C99 against the shared library:
 * archives that Arkwell2 and Arkwell3 write with every option, read back and
 * compared with their trees; archives written through the API, compared
 * byte for byte with the programs' and checked by ArkwellUnpack /test; the
 * hostile-archive table through arkwell_reader_open_memory, each image
 * ending right before a page that cannot be read; every error code with its
 * message.
 * Usage: LibraryTest <case>; one ctest test per case, exit status 77 when
 * skipped. */
#define _XOPEN_SOURCE 700
#define _DEFAULT_SOURCE /* MAP_ANONYMOUS */

#include "arkwell/arkwell.h"

#include <errno.h>
#include <fcntl.h>
#include <grp.h>
#include <pthread.h>
#include <signal.h>
#include <stdio.h>
#include <stdlib.h>
#include <string.h>
#include <sys/mman.h>
#include <sys/resource.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

/* Keeps the count of failed checks, helpers for files, trees and sources, and one function per
   case, picked by name in main. A typical case makes a scratch directory, runs the programs
   through the shell, calls the C API and compares bytes, codes and messages. A failed CHECK is
   printed and counted and the case goes on; a setup step that fails ends the process with status
   1. A forked child has its own copy of failures, so it reports through its exit status, which the
   parent checks. */
static int failures = 0;

/* Does not stop the case, so one run shows further broken expectations too. Code after a CHECK
   still runs, and that is why the callers test a pointer or a handle again before they depend on
   it. */
static void check(int holds, const char* text, const char* file, int line) {
  if (!holds) {
    fprintf(stderr, "%s:%d: failed: %s\n", file, line, text);
    ++failures;
  }
}
/* The comparison with 0 makes a 0 or 1 of pointers and wide integers before they become an int; a
   size_t of 1 << 32 passed directly could arrive as 0. */
#define CHECK(condition) check((condition) != 0, #condition, __FILE__, __LINE__)

/* A call's result must be want; for a failure the thread's message must
 * hold part. */
static void check_result(int got, int want, const char* part, const char* call, const char* file,
                         int line) {
  /* The call was evaluated as an argument, so this is the message it left on the thread. For
     ARKWELL_OK the message is not compared, because a success leaves the text of an earlier
     failure in place. An empty part is found in whatever message there is. */
  const char* message = arkwell_last_error();
  if (got != want) {
    fprintf(stderr, "%s:%d: %s gave %d, not %d (last error: %s)\n", file, line, call, got, want,
            message);
    ++failures;
  } else if (want != ARKWELL_OK && strstr(message, part) == NULL) {
    fprintf(stderr, "%s:%d: %s: message \"%s\" does not hold \"%s\"\n", file, line, call, message,
            part);
    ++failures;
  }
}
/* The call stands twice in the expansion but is evaluated once; #call is only its text for the
   report. */
#define CHECK_RESULT(call, want, part) \
  check_result((call), (want), (part), #call, __FILE__, __LINE__)

/* ---- bytes and files ---- */

typedef struct {
  /* From read_file this is memory the caller frees. In the table of members it can also point at a
     string literal, and that table is not freed. */
  unsigned char* data;
  size_t size;
} bytes;

/* malloc(0) may return NULL, which would look like a lack of memory, so one byte is asked for.
   Empty members therefore get a pointer that can be handed to memcmp and free. */
static void* allocate(size_t size) {
  void* memory = malloc(size == 0 ? 1 : size);
  if (memory == NULL) {
    fprintf(stderr, "out of memory\n");
    exit(1);
  }
  return memory;
}

static bytes read_file(const char* path) {
  bytes result = {NULL, 0};
  FILE* file = fopen(path, "rb");
  if (file == NULL) {
    fprintf(stderr, "cannot read %s\n", path);
    exit(1);
  }
  fseek(file, 0, SEEK_END);
  result.size = (size_t)ftell(file);
  fseek(file, 0, SEEK_SET);
  result.data = allocate(result.size);
  /* For an empty file this compares 0 with 0 and passes, and data is still a pointer that can be
     freed. */
  if (fread(result.data, 1, result.size, file) != result.size) {
    fprintf(stderr, "short read of %s\n", path);
    exit(1);
  }
  fclose(file);
  return result;
}

static void write_file(const char* path, const unsigned char* data, size_t size) {
  FILE* file = fopen(path, "wb");
  /* fclose belongs to the test, because stdio may hold the last bytes until then and a full disk
     shows up only at the close. */
  if (file == NULL || fwrite(data, 1, size, file) != size || fclose(file) != 0) {
    fprintf(stderr, "cannot write %s\n", path);
    exit(1);
  }
}

static void run(const char* command) {
  /* A status other than 0 ends the process, since the checks that follow rest on the files the
     command was to make. Commands whose failure is itself a result are passed to system directly. */
  if (system(command) != 0) {
    fprintf(stderr, "failed: %s\n", command);
    exit(1);
  }
}

/* A fresh directory under /tmp; remove_scratch takes it away again. */
static void make_scratch(char* path, size_t size) {
  /* mkdtemp writes the chosen name over the six X, so path has to be a writable buffer. The text
     takes 28 bytes with its NUL; the callers pass 64. */
  snprintf(path, size, "/tmp/arkwell-library-XXXXXX");
  if (mkdtemp(path) == NULL) {
    perror("mkdtemp");
    exit(1);
  }
}

static void remove_scratch(const char* path) {
  char command[512];
  /* Reached at the end of a case. A case that stops early through exit leaves its directory under
     /tmp. */
  snprintf(command, sizeof command, "rm -rf '%s'", path);
  run(command);
}

/* Bytes copied so that they end right before a page that cannot be read, so
 * that reading one byte past them faults. */
typedef struct {
  /* map and map_size are what munmap needs. data points into the map and is in general not its
     start. */
  unsigned char* map;
  size_t map_size;
  const unsigned char* data;
  size_t size;
} guarded;

static guarded guard(bytes source) {
  const size_t page = (size_t)sysconf(_SC_PAGESIZE);
  /* Rounds up to whole pages. With pages of 4096 bytes an image of 5000 gets a body of 8192 and a
     map of 12288; its data starts at 3192, so its last byte is at 8191 and the next one is in the
     guard page. */
  const size_t body = (source.size + page - 1) / page * page;
  guarded result;
  result.map_size = body + page;
  result.map =
      mmap(NULL, result.map_size, PROT_READ | PROT_WRITE, MAP_PRIVATE | MAP_ANONYMOUS, -1, 0);
  if (result.map == MAP_FAILED || mprotect(result.map + body, page, PROT_NONE) != 0) {
    perror("mmap");
    exit(1);
  }
  result.size = source.size;
  /* For an empty image body is 0 and data points at the guard page itself, so there is nothing to
     copy and reading even one byte faults. */
  if (source.size > 0) memcpy(result.map + body - source.size, source.data, source.size);
  result.data = result.map + body - source.size;
  return result;
}

/* The bytes are gone after this, so the caller closes the reader it opened on them first. */
static void unguard(guarded* g) {
  munmap(g->map, g->map_size);
}

/* ---- sinks ---- */

typedef struct {
  unsigned char* data;
  size_t size;
  size_t capacity;
  int empty_pieces;
  int stop_after; /* pieces to take before stopping; 0: never stop */
  int pieces;
} collector;

/* The sink for the stream calls: 0 asks for the next piece, anything else stops the stream. The
   bytes are copied, so the collector does not depend on the piece after the call. */
static int collect(void* context, const void* data, size_t size) {
  collector* c = context;
  if (size == 0) ++c->empty_pieces;
  /* Grows to twice what is needed. With pieces of 65536 bytes the first gives a capacity of
     131072, the second fills it exactly, and the third raises it to 393216. */
  if (c->size + size > c->capacity) {
    c->capacity = (c->size + size) * 2;
    c->data = realloc(c->data, c->capacity);
    if (c->data == NULL) exit(1);
  }
  memcpy(c->data + c->size, data, size);
  c->size += size;
  ++c->pieces;
  /* The piece on which the sink stops is kept and counted: with stop_after 1 the first call stores
     its bytes and returns 1. */
  return c->stop_after != 0 && c->pieces >= c->stop_after;
}

/* Starts without memory. A member of no bytes leaves data NULL, so the callers look at size before
   they compare; free takes the NULL. */
static collector new_collector(int stop_after) {
  collector c = {NULL, 0, 0, 0, 0, 0};
  c.stop_after = stop_after;
  return c;
}

/* ---- trees the programs archive ---- */

typedef struct {
  /* Borrowed bytes of a member in the table, with nothing to free. */
  const unsigned char* data;
  size_t size;
} member_bytes_view;

typedef struct {
  const char* disk;   /* path below the tree */
  const char* stored; /* the stored name */
  bytes contents;
  int compressible; /* deflate makes it strictly shorter */
} member;

static unsigned char* text_pattern(size_t size) {
  /* Lines of text, 300 KiB: crosses the 64 KiB pieces and the 256 KiB blocks
   * in which large members are compressed. */
  unsigned char* data = allocate(size);
  size_t at = 0;
  unsigned line = 0;
  while (at < size) {
    char text[64];
    int n = snprintf(text, sizeof text, "compressible line %u\n", line++);
    /* The last line is cut so that exactly size bytes are written, without a NUL. With a 32-bit
       counter a line has at most 29 characters, so text is large enough and n is the length that
       was really written. */
    size_t take = (size_t)n < size - at ? (size_t)n : size - at;
    memcpy(data + at, text, take);
    at += take;
  }
  return data;
}

static unsigned char* noise(size_t size) {
  unsigned char* data = allocate(size);
  /* A fixed start gives the same bytes on each run. The top byte of the state is used, because the
     low bits of such a generator have short periods that deflate could shorten; noise.bin is
     expected to stay uncompressed. */
  unsigned state = 12345;
  size_t i;
  for (i = 0; i < size; ++i) {
    state = state * 1103515245u + 12345u;
    data[i] = (unsigned char)(state >> 24);
  }
  return data;
}

/* An enum constant, because in C99 a const variable cannot give the size of a static array. */
enum { kMixedCount = 6 };
/* Empty until make_members has run, so a case that uses the table calls that first. */
static member mixed[kMixedCount];

static void make_members(void) {
  /* 307200 bytes of text and 71680 of noise. Both are past 65536, so both a compressed and an
     uncompressed member come in more than one piece. */
  const size_t pattern = 300 * 1024, random = 70 * 1024;
  /* The short members are marked 0 because deflate would not make them shorter, so they stay
     uncompressed even with /compress. The last name holds bytes that are not valid UTF-8, to show
     that names travel as plain bytes. */
  member m[kMixedCount] = {
      {"a.txt", "a.txt", {(unsigned char*)"abc", 3}, 0},
      {".hidden", ".hidden", {(unsigned char*)"hidden file", 11}, 0},
      {"sub/e.dat", "sub\\e.dat", {(unsigned char*)"", 0}, 0},
      {"deep/er/pattern.txt", "deep\\er\\pattern.txt", {NULL, 0}, 1},
      {"deep/noise.bin", "deep\\noise.bin", {NULL, 0}, 0},
      {"caf\xE9 \xFF.txt", "caf\xE9 \xFF.txt", {(unsigned char*)"code-page letters", 17}, 0},
  };
  m[3].contents.data = text_pattern(pattern);
  m[3].contents.size = pattern;
  m[4].contents.data = noise(random);
  m[4].contents.size = random;
  memcpy(mixed, m, sizeof m);
}

static void make_tree(const char* root, const member* members, size_t count) {
  char command[1024];
  size_t i;
  /* mkdir -p makes the root as well. empty-dir has no member in the table, so the exact member
     count checked later shows that an empty directory leaves no record. */
  snprintf(command, sizeof command, "mkdir -p '%s/sub' '%s/deep/er' '%s/empty-dir'", root, root,
           root);
  run(command);
  for (i = 0; i < count; ++i) {
    char path[1024];
    snprintf(path, sizeof path, "%s/%s", root, members[i].disk);
    write_file(path, members[i].contents.data, members[i].contents.size);
  }
}

/* Checks the reader against the tree it was made from, for the archiver's
 * generation and options. */
static void check_archive(arkwell_reader* reader, const member* members, size_t count,
                          int generation, int compress, int scramble) {
  /* The data starts right behind the header, at 13 in generation 3 and at 12 in generation 2, and
     the members follow one another without gaps in directory order. In generation 3 a first member
     stored in 3 bytes puts the second one at 16. */
  size_t i, expected_offset = generation == 3 ? 13 : 12;
  arkwell_entry entry;
  size_t index = 99;
  CHECK(arkwell_reader_generation(reader) == generation);
  CHECK(arkwell_reader_count(reader) == count);
  for (i = 0; i < arkwell_reader_count(reader); ++i) {
    CHECK_RESULT(arkwell_reader_entry(reader, i, &entry), ARKWELL_OK, "");
    CHECK(entry.offset == expected_offset);
    expected_offset += entry.stored_size;
  }
  /* Looked up by name, because the directory has the archiver's order and not that of the table. */
  for (i = 0; i < count; ++i) {
    const member* m = &members[i];
    unsigned char* buffer;
    collector c = new_collector(0);
    CHECK_RESULT(arkwell_reader_find(reader, m->stored, &index), ARKWELL_OK, "");
    CHECK_RESULT(arkwell_reader_entry(reader, index, &entry), ARKWELL_OK, "");
    CHECK(entry.name_length == strlen(m->stored) && strcmp(entry.name, m->stored) == 0);
    CHECK(entry.original_size == m->contents.size);
    CHECK(((entry.flags & ARKWELL_ENTRY_SCRAMBLED) != 0) == (scramble != 0));
    /* The flag is expected only when the option was given and deflate really makes the member
       shorter; otherwise the archiver stores the bytes as they are, and the two sizes are equal. */
    CHECK(((entry.flags & ARKWELL_ENTRY_COMPRESSED) != 0) == (compress && m->compressible));
    if ((entry.flags & ARKWELL_ENTRY_COMPRESSED) != 0) {
      CHECK(entry.stored_size < entry.original_size);
    } else {
      CHECK(entry.stored_size == entry.original_size);
    }

    /* A buffer of exactly the member's size: a byte more would be written
     * past it, which AddressSanitizer reports. */
    buffer = allocate(m->contents.size);
    /* For an empty member a null buffer of size 0 is passed, which has to be accepted. */
    CHECK_RESULT(
        arkwell_reader_read(reader, index, m->contents.size == 0 ? NULL : buffer, m->contents.size),
        ARKWELL_OK, "");
    CHECK(memcmp(buffer, m->contents.data, m->contents.size) == 0);
    free(buffer);

    CHECK_RESULT(arkwell_reader_stream(reader, index, collect, &c), ARKWELL_OK, "");
    CHECK(c.size == m->contents.size &&
          (c.size == 0 || memcmp(c.data, m->contents.data, c.size) == 0));
    /* The sink must not be called with an empty piece, so for a member of no bytes it is not
       called at all. */
    CHECK(c.empty_pieces == 0);
    CHECK(m->contents.size != 0 || c.pieces == 0);
    free(c.data);
  }
  index = 99;
  /* Names are matched byte by byte: another case is another name, and so is a slash where the
     stored name has a backslash. Neither lookup may touch index, which is checked below. */
  CHECK_RESULT(arkwell_reader_find(reader, "A.TXT", &index), ARKWELL_ERROR_NOT_FOUND,
               "no member is named \"A.TXT\"");
  CHECK_RESULT(arkwell_reader_find(reader, "sub/e.dat", &index), ARKWELL_ERROR_NOT_FOUND,
               "sub/e.dat");
  CHECK(index == 99);
}

static int reads_archives_of_the_programs(void) {
  const char* programs[2] = {ARKWELL2_PATH, ARKWELL3_PATH};
  const char* options[4] = {"", "/compress", "/encrypt", "/compress /encrypt"};
  char scratch[64], tree[128], empty[128], archive[128], command[1024];
  int p, o, t;
  make_scratch(scratch, sizeof scratch);
  make_members();
  snprintf(tree, sizeof tree, "%s/mixed", scratch);
  snprintf(empty, sizeof empty, "%s/empty", scratch);
  make_tree(tree, mixed, kMixedCount);
  run(strcat(strcpy(command, "mkdir "), empty));
  snprintf(archive, sizeof archive, "%s/out.apk", scratch);
  /* 16 archives: two trees, two programs, four option sets. Bit 0 of o stands for /compress and
     bit 1 for /encrypt, matching the order of the options table, so that o = 3 is both. p + 2 is
     the generation the program writes. */
  for (t = 0; t < 2; ++t) {
    for (p = 0; p < 2; ++p) {
      for (o = 0; o < 4; ++o) {
        arkwell_reader* from_file = NULL;
        arkwell_reader* from_memory = NULL;
        bytes image;
        /* The empty tree has no members, so only the header values and the failed lookups are
           checked there. */
        const size_t count = t == 0 ? kMixedCount : 0;
        fprintf(stderr, "-- %s %s on the %s tree\n", programs[p], options[o],
                t == 0 ? "mixed" : "empty");
        snprintf(command, sizeof command, "'%s' %s -- '%s' '%s' >/dev/null", programs[p],
                 options[o], archive, t == 0 ? tree : empty);
        run(command);
        CHECK_RESULT(arkwell_reader_open(archive, &from_file), ARKWELL_OK, "");
        check_archive(from_file, mixed, count, p + 2, o & 1, o & 2);
        arkwell_reader_close(from_file);

        image = read_file(archive);
        CHECK_RESULT(arkwell_reader_open_memory(image.data, image.size, &from_memory), ARKWELL_OK,
                     "");
        check_archive(from_memory, mixed, count, p + 2, o & 1, o & 2);
        arkwell_reader_close(from_memory);
        /* Freed after the reader opened on these bytes is closed. */
        free(image.data);
      }
    }
  }
  remove_scratch(scratch);
  return failures == 0 ? 0 : 1;
}

/* ---- writing ---- */

static int same_file(const char* a, const char* b) {
  bytes x = read_file(a), y = read_file(b);
  int same = x.size == y.size && (x.size == 0 || memcmp(x.data, y.data, x.size) == 0);
  free(x.data);
  free(y.data);
  return same;
}

/* Gives a pointer into the table, or NULL for a name that is not in it, which the caller counts as
   a failure. */
static const member* member_named(const char* stored) {
  size_t i;
  for (i = 0; i < kMixedCount; ++i) {
    if (strcmp(mixed[i].stored, stored) == 0) return &mixed[i];
  }
  return NULL;
}

/* 2 GiB that can be passed as a member's bytes: mapped, never touched. */
static const void* two_gib(void) {
  /* Mapped on the first call and kept for the later ones, since the cases ask for it many times.
     mmap reports failure as MAP_FAILED and not as NULL. 1 << 31 is 2147483648, one more than the
     largest size a member may have. */
  static void* region = NULL;
  if (region == NULL) {
    region =
        mmap(NULL, (size_t)1 << 31, PROT_READ, MAP_PRIVATE | MAP_ANONYMOUS | MAP_NORESERVE, -1, 0);
    if (region == MAP_FAILED) {
      perror("mmap");
      exit(1);
    }
  }
  return region;
}

/* The members of each program's archive added through the API in the
 * program's order, every other one from its file, with refused calls in
 * between that must change nothing: the same bytes. */
static int writes_what_the_programs_write(void) {
  const char* programs[2] = {ARKWELL2_PATH, ARKWELL3_PATH};
  const char* options[4] = {"", "/compress", "/encrypt", "/compress /encrypt"};
  char scratch[64], tree[128], empty[128], written[128], made[128], missing[160], command[1024];
  int p, o, t, threads;
  make_scratch(scratch, sizeof scratch);
  make_members();
  snprintf(tree, sizeof tree, "%s/mixed", scratch);
  snprintf(empty, sizeof empty, "%s/empty", scratch);
  snprintf(written, sizeof written, "%s/program.apk", scratch);
  snprintf(made, sizeof made, "%s/api.apk", scratch);
  snprintf(missing, sizeof missing, "%s/missing.txt", scratch);
  make_tree(tree, mixed, kMixedCount);
  run(strcat(strcpy(command, "mkdir "), empty));
  for (t = 0; t < 2; ++t) {
    for (p = 0; p < 2; ++p) {
      /* Eight runs for four option sets: o % 4 picks the options, and 4 to 7 repeat them with four
         threads. The tests of bits 0 and 1 below still fit, as 5 is binary 101 and means /compress
         again. */
      for (o = 0; o < 8; ++o) {
        arkwell_reader* reader = NULL;
        arkwell_writer* writer = NULL;
        size_t i;
        /* On one thread, then through the pipeline of four. */
        threads = o < 4 ? 1 : 4;
        fprintf(stderr, "-- %s %s on the %s tree, %d threads\n", programs[p], options[o % 4],
                t == 0 ? "mixed" : "empty", threads);
        snprintf(command, sizeof command, "'%s' %s -- '%s' '%s' >/dev/null", programs[p],
                 options[o % 4], written, t == 0 ? tree : empty);
        run(command);
        CHECK_RESULT(arkwell_reader_open(written, &reader), ARKWELL_OK, "");
        CHECK_RESULT(
            arkwell_writer_create(
                made, p + 2, ((o & 1) ? ARKWELL_COMPRESS : 0u) | ((o & 2) ? ARKWELL_SCRAMBLE : 0u),
                &writer),
            ARKWELL_OK, "");
        CHECK_RESULT(arkwell_writer_set_threads(writer, (unsigned)threads), ARKWELL_OK, "");
        /* The program's own archive gives the order, because equal bytes need the same members in
           the same order. The loop also ends at once when one of the two handles was not made. */
        for (i = 0; reader != NULL && writer != NULL && i < arkwell_reader_count(reader); ++i) {
          arkwell_entry entry;
          const member* m;
          char path[512];
          CHECK_RESULT(arkwell_reader_entry(reader, i, &entry), ARKWELL_OK, "");
          m = member_named(entry.name);
          CHECK(m != NULL);
          if (m == NULL) break;
          snprintf(path, sizeof path, "%s/%s", tree, m->disk);
          /* Members with an even index are read by the library from the tree, the odd ones come
             from memory, so both ways in have to give the same stored bytes. */
          if (i % 2 == 0) {
            CHECK_RESULT(arkwell_writer_add_file(writer, entry.name, path), ARKWELL_OK, "");
          } else {
            CHECK_RESULT(arkwell_writer_add(writer, entry.name, m->contents.data, m->contents.size),
                         ARKWELL_OK, "");
          }
          /* The refused second add of the name runs after each member. Anything it left in the
             data or the directory would show in the comparison of the files. */
          CHECK_RESULT(arkwell_writer_add(writer, entry.name, "x", 1), ARKWELL_ERROR_ARGUMENT,
                       "is added twice");
        }
        CHECK_RESULT(arkwell_writer_add(writer, "..\\x", "x", 1), ARKWELL_ERROR_ARGUMENT,
                     "refused member name");
        CHECK_RESULT(arkwell_writer_add_file(writer, "gone", missing), ARKWELL_ERROR_SOURCE,
                     missing);
        /* Refused on the size alone: the region is only mapped, and reading through it would take
           2 GiB of zeros. */
        CHECK_RESULT(arkwell_writer_add(writer, "big", two_gib(), (size_t)1 << 31),
                     ARKWELL_ERROR_RANGE, "a member must be smaller than 2 GiB");
        CHECK_RESULT(arkwell_writer_finish(writer), ARKWELL_OK, "");
        arkwell_reader_close(reader);
        /* Written after all the refusals above, the archive still has to equal the program's byte
           for byte, header and directory included. For the empty tree this compares two archives
           without members. */
        CHECK(same_file(written, made));
        snprintf(command, sizeof command, "'%s' /test -- '%s' >/dev/null", ARKWELLUNPACK_PATH,
                 made);
        CHECK(system(command) == 0);
      }
    }
  }
  remove_scratch(scratch);
  return failures == 0 ? 0 : 1;
}

/* Writer calls refused for their arguments, names the unpacker refuses,
 * sizes past the format's limits, files that cannot be read, a write that
 * fails part way, and an abandoned archive. */
static int refuses_and_fails_writes(void) {
  static const struct {
    const char* name;
    const char* fault;
  } refused_names[] = {
      {"", "the name is empty"},
      {"\\a", "the name begins at a root"},
      {"a\\", "the name has an empty level"},
      {"a\\\\b", "the name has an empty level"},
      {".", "the name has a \".\" or \"..\" level"},
      {"a\\..\\b", "the name has a \".\" or \"..\" level"},
      {"a/b", "a level holds a \"/\""},
      {".arkwell-partial-1-2", "a level begins like the temporary files of an extraction"},
      /* A POSIX host could hold these, but a Windows reader could not
       * extract them: refused on every host. */
      {"C:x", "the name begins with a drive"},
      {"tab\there", "the name holds a control byte"},
      {"del\x7F", "the name holds a control byte"},
      {"a\\NUL", "the level \"NUL\" means something else on Windows"},
      {"com1.txt", "the level \"com1.txt\" means something else"},
      {"x\\ab:c", "the level \"ab:c\" means something else"},
      {"what?", "means something else"},
      {"dot.\\x", "the level \"dot.\" means something else"},
      {"x\\space ", "the level \"space \" means something else"},
  };
  char scratch[64], archive[128], path[160], sparse[160], fifo[160];
  /* An address that is not null and is no writer. While the calls fail, writer has to keep it,
     which shows that a failed create does not touch its output. */
  arkwell_writer* const untouched = (arkwell_writer*)&failures;
  arkwell_writer* writer = untouched;
  arkwell_reader* reader = NULL;
  size_t i;
  int fd, status = 0, later;
  pid_t child;

  make_scratch(scratch, sizeof scratch);
  snprintf(archive, sizeof archive, "%s/out.apk", scratch);
  snprintf(path, sizeof path, "%s/no/such/dir/out.apk", scratch);
  CHECK_RESULT(arkwell_writer_create(NULL, 2, 0, &writer), ARKWELL_ERROR_ARGUMENT, "null path");
  CHECK_RESULT(arkwell_writer_create(archive, 2, 0, NULL), ARKWELL_ERROR_ARGUMENT,
               "null pointer for the writer");
  CHECK_RESULT(arkwell_writer_create(archive, 1, 0, &writer), ARKWELL_ERROR_ARGUMENT,
               "the generation is neither 2 nor 3");
  CHECK_RESULT(arkwell_writer_create(archive, 4, 0, &writer), ARKWELL_ERROR_ARGUMENT,
               "the generation is neither 2 nor 3");
  CHECK_RESULT(arkwell_writer_create(archive, 3, 4u, &writer), ARKWELL_ERROR_ARGUMENT,
               "unknown option bits");
  CHECK_RESULT(arkwell_writer_create(path, 3, 0, &writer), ARKWELL_ERROR_IO,
               "No such file or directory (code 2)");
  CHECK_RESULT(arkwell_writer_create(scratch, 3, 0, &writer), ARKWELL_ERROR_IO,
               "Is a directory (code 21)");
  /* Created, but the placeholder header cannot be written. */
  CHECK_RESULT(arkwell_writer_create("/dev/full", 3, 0, &writer), ARKWELL_ERROR_IO,
               "No space left on device");
  CHECK(writer == untouched);
  CHECK_RESULT(arkwell_writer_add(NULL, "a", "a", 1), ARKWELL_ERROR_ARGUMENT, "null writer");
  CHECK_RESULT(arkwell_writer_add_file(NULL, "a", archive), ARKWELL_ERROR_ARGUMENT, "null writer");
  CHECK_RESULT(arkwell_writer_finish(NULL), ARKWELL_ERROR_ARGUMENT, "null writer");
  /* Has no result to check; the case passes this line by not crashing. */
  arkwell_writer_abort(NULL);

  CHECK_RESULT(arkwell_writer_create(archive, 3, ARKWELL_COMPRESS, &writer), ARKWELL_OK, "");
  /* The refusals all go to one writer, which afterwards still has to take members and finish. */
  for (i = 0; i < sizeof refused_names / sizeof refused_names[0]; ++i) {
    CHECK_RESULT(arkwell_writer_add(writer, refused_names[i].name, "x", 1), ARKWELL_ERROR_ARGUMENT,
                 refused_names[i].fault);
  }
  /* Near the refused ones, and taken. */
  CHECK_RESULT(arkwell_writer_add(writer, "console\\COM10.txt", "x", 1), ARKWELL_OK, "");
  /* Two letters before the colon are no drive, so this name is refused by the rule for Windows
     names and not by the one that catches "C:x". */
  CHECK_RESULT(arkwell_writer_add(writer, "ab:", "x", 1), ARKWELL_ERROR_ARGUMENT,
               "means something");
  CHECK_RESULT(arkwell_writer_add(writer, ".hidden\\a.b", "x", 1), ARKWELL_OK, "");
  CHECK_RESULT(arkwell_writer_add(writer, NULL, "x", 1), ARKWELL_ERROR_ARGUMENT, "null name");
  /* A null pointer is refused because the size is 1. With size 0 it is accepted further down, for
     the member "empty". */
  CHECK_RESULT(arkwell_writer_add(writer, "x", NULL, 1), ARKWELL_ERROR_ARGUMENT, "null data");
  CHECK_RESULT(arkwell_writer_add_file(writer, "x", NULL), ARKWELL_ERROR_ARGUMENT, "null path");
  CHECK_RESULT(arkwell_writer_add(writer, "big", two_gib(), (size_t)1 << 31), ARKWELL_ERROR_RANGE,
               "member \"big\" is 2147483648 bytes: a member must be smaller than 2 GiB");
  snprintf(sparse, sizeof sparse, "%s/sparse", scratch);
  fd = open(sparse, O_WRONLY | O_CREAT, 0600);
  /* ftruncate sets the size to 2147483648 without writing, so the file takes next to no disk. That
     is one byte more than a member may have. */
  CHECK(fd >= 0 && ftruncate(fd, (off_t)1 << 31) == 0 && close(fd) == 0);
  CHECK_RESULT(arkwell_writer_add_file(writer, "sparse", sparse), ARKWELL_ERROR_RANGE,
               "is 2147483648 bytes: a member must be smaller than 2 GiB");
  CHECK_RESULT(arkwell_writer_add_file(writer, "dir", scratch), ARKWELL_ERROR_SOURCE,
               "Is a directory (code 21)");
  snprintf(fifo, sizeof fifo, "%s/fifo", scratch);
  CHECK(mkfifo(fifo, 0600) == 0);
  /* Opening a FIFO for reading normally waits for a writer, and there is none here. The call has
     to come back with a refusal instead of hanging. */
  CHECK_RESULT(arkwell_writer_add_file(writer, "fifo", fifo), ARKWELL_ERROR_SOURCE,
               "not a regular file");
  CHECK_RESULT(arkwell_writer_add(writer, "sub\\ok", "fine", 4), ARKWELL_OK, "");
  CHECK_RESULT(arkwell_writer_add(writer, "sub\\ok", "again", 5), ARKWELL_ERROR_ARGUMENT,
               "member name \"sub\\ok\" is added twice");
  CHECK_RESULT(arkwell_writer_add(writer, "empty", NULL, 0), ARKWELL_OK, "");
  CHECK_RESULT(arkwell_writer_finish(writer), ARKWELL_OK, "");
  CHECK_RESULT(arkwell_reader_open(archive, &reader), ARKWELL_OK, "");
  /* The four are console\COM10.txt, .hidden\a.b, sub\ok and empty: what was accepted, and nothing
     of what was refused. */
  CHECK(arkwell_reader_generation(reader) == 3 && arkwell_reader_count(reader) == 4);
  arkwell_reader_close(reader);

  /* Abandoned: the placeholder header stays, and no reader takes it for a
   * finished archive. */
  CHECK_RESULT(arkwell_writer_create(archive, 2, 0, &writer), ARKWELL_OK, "");
  CHECK_RESULT(arkwell_writer_add(writer, "a", "abc", 3), ARKWELL_OK, "");
  arkwell_writer_abort(writer);
  reader = NULL;
  CHECK_RESULT(
      arkwell_reader_open(archive, &reader), ARKWELL_ERROR_FORMAT,
      "the archive is unfinished: its writer stopped before the directory (DirOffset is 0)");

  /* A write that fails part way, past the file size limit: the writer is
   * broken and the archive keeps its placeholder header. */
  child = fork();
  if (child == 0) {
    struct rlimit limit;
    unsigned char* data = noise(8192);
    /* By default SIGXFSZ ends the process when it writes past the limit. Ignored, it lets the
       write fail with EFBIG, the "File too large" of the message. */
    signal(SIGXFSZ, SIG_IGN);
    /* The header fits into 4096 bytes and the member of 8192 does not, so create succeeds and the
       first add fails part way. */
    limit.rlim_cur = limit.rlim_max = 4096;
    if (setrlimit(RLIMIT_FSIZE, &limit) != 0) _exit(2);
    CHECK_RESULT(arkwell_writer_create(archive, 2, 0, &writer), ARKWELL_OK, "");
    CHECK_RESULT(arkwell_writer_add(writer, "large", data, 8192), ARKWELL_ERROR_IO,
                 "File too large");
    CHECK_RESULT(arkwell_writer_add(writer, "small", "s", 1), ARKWELL_ERROR_ARGUMENT,
                 "only abort is left");
    CHECK_RESULT(arkwell_writer_finish(writer), ARKWELL_ERROR_ARGUMENT,
                 "the archive is unfinished");
    /* With threads the add is accepted, and the failure comes from the
     * next call or from finish. */
    CHECK_RESULT(arkwell_writer_create(archive, 2, 0, &writer), ARKWELL_OK, "");
    CHECK_RESULT(arkwell_writer_set_threads(writer, 4), ARKWELL_OK, "");
    CHECK_RESULT(arkwell_writer_add(writer, "large", data, 8192), ARKWELL_OK, "");
    /* With threads the failed write may be noticed by this add or only later. If the add is
       accepted, finish has to report it; if not, the writer is given up with abort. Either way
       later holds the code that is checked. */
    later = arkwell_writer_add(writer, "small", "s", 1);
    if (later == ARKWELL_OK)
      later = arkwell_writer_finish(writer);
    else
      arkwell_writer_abort(writer);
    CHECK_RESULT(later, ARKWELL_ERROR_IO, "File too large");
    /* _exit ends the child here without running exit handlers or flushing stdio buffers copied
       from the parent, and keeps it out of the parent's remaining checks and its cleanup. */
    _exit(failures == 0 ? 0 : 1);
  }
  CHECK(child > 0 && waitpid(child, &status, 0) == child);
  CHECK(WIFEXITED(status) && WEXITSTATUS(status) == 0);
  /* The parent reads the file the child left behind: the header still says unfinished. */
  CHECK_RESULT(arkwell_reader_open(archive, &reader), ARKWELL_ERROR_FORMAT,
               "the archive is unfinished");

  remove_scratch(scratch);
  return failures == 0 ? 0 : 1;
}

/* ---- pull reading ---- */

/* Reads member index from position 0 to its end in pieces of 1000 bytes:
 * the read that finds the end gives want; never more than original_size
 * bytes come out. */
static void check_pull_pass(arkwell_reader* reader, size_t index, int want, const char* part) {
  arkwell_entry entry;
  arkwell_member* handle = NULL;
  unsigned char piece[1000];
  size_t total = 0, done = 1;
  int result = ARKWELL_OK;
  CHECK_RESULT(arkwell_reader_entry(reader, index, &entry), ARKWELL_OK, "");
  CHECK_RESULT(arkwell_member_open(reader, index, &handle), ARKWELL_OK, "");
  /* Stops at a null handle, at an error or at a read of 0 bytes, and result keeps the last code.
     The read after the last byte matters: with full reads a member of 2500 bytes gives 1000, 1000
     and 500, and the CRC-32 error comes from the read that finds the end. */
  while (handle != NULL &&
         (result = arkwell_member_read(handle, piece, sizeof piece, &done)) == ARKWELL_OK &&
         done > 0) {
    total += done;
  }
  CHECK_RESULT(result, want, part);
  CHECK(total <= entry.original_size);
  /* A good member has to come out complete. For a damaged one, only the upper limit above is
     demanded. */
  CHECK(want != ARKWELL_OK || total == entry.original_size);
  arkwell_member_close(handle);
}

/* The member's bytes [position, position + length) through handle, against
 * want. */
static void check_pull_at(arkwell_member* handle, const member_bytes_view* want, size_t position,
                          size_t length) {
  unsigned char* buffer = allocate(length);
  size_t got = 0, done = 1;
  CHECK_RESULT(arkwell_member_seek(handle, position), ARKWELL_OK, "");
  /* A read may give less than it was asked for, so it is repeated until the buffer is full or a
     read gives 0 bytes. */
  while (got < length && done > 0) {
    CHECK_RESULT(arkwell_member_read(handle, buffer + got, length - got, &done), ARKWELL_OK, "");
    got += done;
  }
  /* Near the end fewer bytes are expected: with 71680 bytes, position 71679 and length 10 the
     answer is 1, and at position 71680 it is 0. */
  CHECK(got == (position + length <= want->size ? length : want->size - position));
  CHECK(got == 0 || memcmp(buffer, want->data + position, got) == 0);
  free(buffer);
}

/* Every member of the programs' archives read through member handles: whole
 * and checked, then at positions spread over it and at its ends, forward and
 * back, two handles on one member at once. */
static int reads_members_at_any_position(void) {
  const char* options[4] = {"", "/compress", "/encrypt", "/compress /encrypt"};
  char scratch[64], tree[128], archive[128], command[1024];
  int o;
  make_scratch(scratch, sizeof scratch);
  make_members();
  snprintf(tree, sizeof tree, "%s/mixed", scratch);
  snprintf(archive, sizeof archive, "%s/out.apk", scratch);
  make_tree(tree, mixed, kMixedCount);
  for (o = 0; o < 4; ++o) {
    arkwell_reader* reader = NULL;
    size_t i;
    fprintf(stderr, "-- Arkwell3 %s\n", options[o]);
    snprintf(command, sizeof command, "'%s' %s -- '%s' '%s' >/dev/null", ARKWELL3_PATH, options[o],
             archive, tree);
    run(command);
    CHECK_RESULT(arkwell_reader_open(archive, &reader), ARKWELL_OK, "");
    for (i = 0; reader != NULL && i < kMixedCount; ++i) {
      const member* m = &mixed[i];
      member_bytes_view want;
      arkwell_member* first = NULL;
      arkwell_member* second = NULL;
      /* done starts at 99 so that the read into an empty buffer below has to set it to 0 itself. */
      size_t index = 0, size = m->contents.size, done = 99, k;
      unsigned char byte;
      want.data = m->contents.data;
      want.size = size;
      CHECK_RESULT(arkwell_reader_find(reader, m->stored, &index), ARKWELL_OK, "");
      check_pull_pass(reader, index, ARKWELL_OK, "");
      CHECK_RESULT(arkwell_member_open(reader, index, &first), ARKWELL_OK, "");
      CHECK_RESULT(arkwell_member_open(reader, index, &second), ARKWELL_OK, "");
      if (first == NULL || second == NULL) break;
      for (k = 0; k < 8; ++k) {
        /* 7/8 of the way, then back towards the start. */
        const size_t at = size / 8 * ((k * 7) % 8);
        /* The handles take turns, so each moves to a place the other has just left behind. Were a
           position or inflate state shared between them, the bytes would be wrong. */
        check_pull_at(k % 2 == 0 ? first : second, &want, at, 5000);
      }
      /* The end itself is a valid position that gives no bytes, the last byte gives one, and from
         0 the whole member is asked for once more. */
      check_pull_at(first, &want, size, 10);
      check_pull_at(second, &want, size > 0 ? size - 1 : 0, 10);
      check_pull_at(first, &want, 0, size);
      /* An empty buffer reads nothing, even where bytes are left. */
      CHECK_RESULT(arkwell_member_seek(first, 0), ARKWELL_OK, "");
      CHECK_RESULT(arkwell_member_read(first, NULL, 0, &done), ARKWELL_OK, "");
      CHECK(done == 0);
      /* Refused: past the end; the position stays. */
      CHECK_RESULT(arkwell_member_seek(first, (uint64_t)size + 1), ARKWELL_ERROR_ARGUMENT,
                   "is past the end of \"");
      /* The largest position there is: a check that added to it first would wrap round and let it
         through. */
      CHECK_RESULT(arkwell_member_seek(first, UINT64_MAX), ARKWELL_ERROR_ARGUMENT, "past the end");
      if (size > 0) {
        /* The position was 0 before the two refused seeks, so the first byte has to come now. */
        CHECK_RESULT(arkwell_member_read(first, &byte, 1, &done), ARKWELL_OK, "");
        CHECK(done == 1 && byte == m->contents.data[0]);
      }
      arkwell_member_close(second);
      arkwell_member_close(first);
    }
    arkwell_reader_close(reader);
  }
  remove_scratch(scratch);
  return failures == 0 ? 0 : 1;
}

/* The pull functions refused for their arguments, an archive that cannot be
 * read under an open handle, and a damaged member failing only the pass that
 * is checked. */
static int refuses_and_fails_pull_reads(void) {
  char scratch[64], tree[128], archive[160], command[1024], archiving[512];
  arkwell_member* const untouched = (arkwell_member*)&failures;
  arkwell_member* handle = untouched;
  arkwell_reader* reader = NULL;
  unsigned char buffer[64];
  size_t done = 99;
  bytes image;

  make_scratch(scratch, sizeof scratch);
  snprintf(tree, sizeof tree, "%s/tree", scratch);
  snprintf(archive, sizeof archive, "%s/out.apk", scratch);
  /* printf writes 9 bytes and no newline; the offsets and counts below are built on that. */
  snprintf(command, sizeof command, "mkdir '%s' && printf 'some text' >'%s/a.txt'", tree, tree);
  run(command);
  /* Kept in a buffer of its own because it is run a second time, after the archive has been cut. */
  snprintf(archiving, sizeof archiving, "'%s' /encrypt -- '%s' '%s' >/dev/null", ARKWELL3_PATH,
           archive, tree);
  run(archiving);
  CHECK_RESULT(arkwell_reader_open(archive, &reader), ARKWELL_OK, "");

  CHECK_RESULT(arkwell_member_open(NULL, 0, &handle), ARKWELL_ERROR_ARGUMENT, "null reader");
  CHECK_RESULT(arkwell_member_open(reader, 1, &handle), ARKWELL_ERROR_ARGUMENT,
               "index 1 is past the end: the archive has 1 members");
  CHECK_RESULT(arkwell_member_open(reader, 0, NULL), ARKWELL_ERROR_ARGUMENT,
               "null pointer for the member");
  CHECK(handle == untouched);
  CHECK_RESULT(arkwell_member_read(NULL, buffer, sizeof buffer, &done), ARKWELL_ERROR_ARGUMENT,
               "null member");
  CHECK_RESULT(arkwell_member_seek(NULL, 0), ARKWELL_ERROR_ARGUMENT, "null member");
  arkwell_member_close(NULL);
  CHECK_RESULT(arkwell_member_open(reader, 0, &handle), ARKWELL_OK, "");
  CHECK_RESULT(arkwell_member_read(handle, NULL, 1, &done), ARKWELL_ERROR_ARGUMENT, "null buffer");
  CHECK_RESULT(arkwell_member_read(handle, buffer, sizeof buffer, NULL), ARKWELL_ERROR_ARGUMENT,
               "null pointer for the count");
  /* None of the refused calls may have written the count. */
  CHECK(done == 99);

  /* ARKWELL_ERROR_IO: the file cut under the open handle; the bytes the
   * read wrote are zero again, and the count stays. */
  CHECK(truncate(archive, 14) == 0);
  memset(buffer, 0xAB, sizeof buffer);
  CHECK_RESULT(arkwell_member_read(handle, buffer, sizeof buffer, &done), ARKWELL_ERROR_IO,
               archive);
  /* Bytes 0 to 8 are the member's range and have to be zero. Byte 9 lies past its size and still
     holds the fill value. */
  CHECK(done == 99 && buffer[0] == 0 && buffer[8] == 0 && buffer[9] == 0xAB);
  arkwell_member_close(handle);
  arkwell_reader_close(reader);

  /* ARKWELL_ERROR_FORMAT at the end of a checked pass only: one byte of the
   * member flipped. */
  run(archiving);
  image = read_file(archive);
  /* 13 skips the header and 4 goes to the fifth byte of "some text", the space. Flipping bit 0x20
     of the scrambled byte flips the same bit of the plain one, so the space (0x20) comes out as 0. */
  image.data[13 + 4] ^= 0x20;
  CHECK_RESULT(arkwell_reader_open_memory(image.data, image.size, &reader), ARKWELL_OK, "");
  CHECK_RESULT(arkwell_member_open(reader, 0, &handle), ARKWELL_OK, "");
  /* All 9 bytes arrive without an error, because this read has not yet found the end. The next one
     does, compares the CRC-32 and fails. */
  CHECK_RESULT(arkwell_member_read(handle, buffer, sizeof buffer, &done), ARKWELL_OK, "");
  CHECK(done == 9 && memcmp(buffer, "some\0text", 9) == 0);
  CHECK_RESULT(arkwell_member_read(handle, buffer, sizeof buffer, &done), ARKWELL_ERROR_FORMAT,
               "bad CRC-32 for a.txt");
  /* A pass that starts at 5 has not seen the whole member, so there is no CRC-32 to compare: it
     gives the 4 bytes left and then a normal end. */
  CHECK_RESULT(arkwell_member_seek(handle, 5), ARKWELL_OK, "");
  CHECK_RESULT(arkwell_member_read(handle, buffer, sizeof buffer, &done), ARKWELL_OK, "");
  CHECK(done == 4 && memcmp(buffer, "text", 4) == 0);
  CHECK_RESULT(arkwell_member_read(handle, buffer, sizeof buffer, &done), ARKWELL_OK, "");
  CHECK(done == 0);
  arkwell_member_close(handle);
  arkwell_reader_close(reader);
  free(image.data);
  remove_scratch(scratch);
  return failures == 0 ? 0 : 1;
}

/* ---- names, versions and the system's codes ---- */

static int checks_names_for_every_host(void) {
  /* Most of these come close to a refused name: CONSOLE begins like a device, COM0 and COM10 lie
     outside COM1 to COM9, nul-x goes on after the device name without a dot, and ..a is more than
     two dots. */
  static const char* const accepted[] = {
      "a",    "sub\\b.txt", ".hidden", "caf\xE9 \xFF.txt", "a b", "a.b.c", "CONSOLE",
      "COM0", "COM10",      "nul-x",   "x\\con-y",         "..a",
  };
  /* The device names come in different cases and with an extension, and "Aux .c" has a space
     before its dot: the part before the dot decides, without its trailing space and whatever its
     case. */
  static const struct {
    const char* name;
    const char* fault;
  } refused[] = {
      /* What every host refuses. */
      {"", "the name is empty"},
      {"\\a", "the name begins at a root"},
      {"a\\", "the name has an empty level"},
      {"a\\\\b", "the name has an empty level"},
      {".", "the name has a \".\" or \"..\" level"},
      {"a\\..\\b", "the name has a \".\" or \"..\" level"},
      {"a/b", "a level holds a \"/\""},
      {".ARKWELL-Partial-1", "a level begins like the temporary files of an extraction"},
      /* What Windows refuses, refused on every host. */
      {"C:x", "the name begins with a drive"},
      {"tab\there", "the name holds a control byte"},
      {"del\x7F", "the name holds a control byte"},
      {"NUL", "means something else on Windows"},
      {"sub\\con.txt", "means something else on Windows"},
      {"lpt1", "means something else on Windows"},
      {"Aux .c", "means something else on Windows"},
      {"ab:c", "means something else on Windows"},
      {"a*", "means something else on Windows"},
      {"what?\\x", "means something else on Windows"},
      {"a<b", "means something else on Windows"},
      {"dot.\\x", "means something else on Windows"},
      {"x\\space ", "means something else on Windows"},
  };
  size_t i;
  for (i = 0; i < sizeof accepted / sizeof accepted[0]; ++i) {
    CHECK_RESULT(arkwell_name_check(accepted[i]), ARKWELL_OK, "");
  }
  for (i = 0; i < sizeof refused / sizeof refused[0]; ++i) {
    CHECK_RESULT(arkwell_name_check(refused[i].name), ARKWELL_ERROR_ARGUMENT, refused[i].fault);
    /* Besides the reason, the message has to name the refused member in this form. */
    CHECK(strstr(arkwell_last_error(), "refused member name \"") != NULL);
  }
  CHECK_RESULT(arkwell_name_check(NULL), ARKWELL_ERROR_ARGUMENT, "null name");
  return failures == 0 ? 0 : 1;
}

/* Runs on a new thread that has had no failure, so the code has to be 0 although the starting
   thread's is ENOSPC at that time. */
static void* system_error_on_another_thread(void* seen) {
  *(int*)seen = arkwell_last_system_error();
  return NULL;
}

static int gives_the_version_and_the_system_codes(void) {
  char version[32];
  arkwell_writer* writer = NULL;
  arkwell_reader* reader = NULL;
  pthread_t thread;
  int seen = -1;
  snprintf(version, sizeof version, "%d.%d.%d", ARKWELL_VERSION_MAJOR, ARKWELL_VERSION_MINOR,
           ARKWELL_VERSION_PATCH);
  /* The header's numbers, the library's own string and the version expected by the build have to
     agree; a library and a header of different versions fail here. */
  CHECK(strcmp(version, arkwell_version()) == 0);
  CHECK(strcmp(version, ARKWELL_EXPECTED_VERSION) == 0);

  /* Has to come before the first failing call. Main runs one case per process, so nothing earlier
     can have set the code. */
  CHECK(arkwell_last_system_error() == 0);
  /* The system's own code: /dev/full takes no header. */
  CHECK_RESULT(arkwell_writer_create("/dev/full", 2, 0, &writer), ARKWELL_ERROR_IO,
               "No space left on device");
  CHECK(arkwell_last_system_error() == ENOSPC);
  /* A success keeps it; another thread has its own. */
  CHECK_RESULT(arkwell_name_check("fine"), ARKWELL_OK, "");
  CHECK(arkwell_last_system_error() == ENOSPC);
  CHECK(pthread_create(&thread, NULL, system_error_on_another_thread, &seen) == 0);
  CHECK(pthread_join(thread, NULL) == 0);
  CHECK(seen == 0);
  /* A failure that is none of the system's sets it back to 0. */
  CHECK_RESULT(arkwell_reader_open_memory("APK", 3, &reader), ARKWELL_ERROR_FORMAT,
               "not an APK archive");
  CHECK(arkwell_last_system_error() == 0);
  return failures == 0 ? 0 : 1;
}

/* ---- the hostile-archive table ---- */

/* Reads member index into a buffer with room to spare: it must give
 * want, write nothing past the member's size and, on a failure, leave no
 * byte it wrote. */
static void check_member_read(arkwell_reader* reader, size_t index, int want, const char* part) {
  arkwell_entry entry;
  unsigned char* buffer;
  size_t i, size;
  int clean = 1;
  collector c = new_collector(0);
  CHECK_RESULT(arkwell_reader_entry(reader, index, &entry), ARKWELL_OK, "");
  /* 64 bytes more than the member needs, so that a write past its end lands in memory that can be
     looked at instead of breaking the heap. */
  size = (size_t)entry.original_size + 64;
  buffer = allocate(size);
  memset(buffer, 0xAB, size);
  CHECK_RESULT(arkwell_reader_read(reader, index, buffer, size), want, part);
  for (i = 0; i < size; ++i) {
    /* Past the member's size the fill value has to be whole, whatever the result. Within it, after
       a failure, a byte may be 0 or still 0xAB: cleared or not touched. For a member of 10 bytes
       these are bytes 10 to 73 and 0 to 9. After a success the contents are not judged here. */
    if (i >= entry.original_size ? buffer[i] != 0xAB
                                 : want != ARKWELL_OK && buffer[i] != 0 && buffer[i] != 0xAB) {
      clean = 0;
    }
  }
  CHECK(clean);
  free(buffer);
  /* The sink may get bytes before the damage is found, but not more than the record promises. */
  CHECK_RESULT(arkwell_reader_stream(reader, index, collect, &c), want, part);
  CHECK(c.size <= entry.original_size);
  free(c.data);
  check_pull_pass(reader, index, want, part);
}

static int refuses_the_hostile_archives(void) {
  char scratch[64], command[512], path[256], line[1024];
  FILE* cases;
  int seen = 0;
  make_scratch(scratch, sizeof scratch);
  /* The helper program writes the images and cases.txt, so C and C++ tests use the same table of
     damaged archives. */
  snprintf(command, sizeof command, "'%s' '%s'", HOSTILE_IMAGES_PATH, scratch);
  run(command);
  snprintf(path, sizeof path, "%s/cases.txt", scratch);
  cases = fopen(path, "r");
  CHECK(cases != NULL);
  while (cases != NULL && fgets(line, sizeof line, cases) != NULL) {
    /* strtok cuts the line in place: the four pointers lead into line and hold until the next
       fgets. The last field ends at the newline. */
    char* file = strtok(line, "\t");
    char* damaged = strtok(NULL, "\t");
    char* message = strtok(NULL, "\t");
    char* name = strtok(NULL, "\n");
    /* Stands for a reader that was not set. After a failed open the pointer must still be this
       one, and in the other branch it tells whether there is a reader to use and close. */
    arkwell_reader* const untouched = (arkwell_reader*)&seen;
    arkwell_reader* reader = untouched;
    bytes image;
    guarded g;
    ++seen;
    fprintf(stderr, "-- %s\n", name);
    snprintf(path, sizeof path, "%s/%s", scratch, file);
    image = read_file(path);
    /* Copies the image in front of the guard page, so the first buffer can be freed at once.
       Reading one byte past the image ends the test with a fault. */
    g = guard(image);
    free(image.data);
    /* "-" marks damage that concerns the archive as a whole, so the open itself fails. Otherwise
       the archive opens and the damage shows only when the named member is read. */
    if (strcmp(damaged, "-") == 0) {
      CHECK_RESULT(arkwell_reader_open_memory(g.data, g.size, &reader), ARKWELL_ERROR_FORMAT,
                   message);
      CHECK(reader == untouched);
    } else {
      size_t i;
      CHECK_RESULT(arkwell_reader_open_memory(g.data, g.size, &reader), ARKWELL_OK, "");
      for (i = 0; reader != untouched && i < arkwell_reader_count(reader); ++i) {
        arkwell_entry entry;
        CHECK_RESULT(arkwell_reader_entry(reader, i, &entry), ARKWELL_OK, "");
        if (strcmp(entry.name, damaged) == 0) {
          check_member_read(reader, i, ARKWELL_ERROR_FORMAT, message);
        } else {
          /* One damaged member must not spoil the others in the same archive. */
          check_member_read(reader, i, ARKWELL_OK, "");
        }
      }
      if (reader != untouched) arkwell_reader_close(reader);
    }
    unguard(&g);
  }
  if (cases != NULL) fclose(cases);
  /* An empty table would pass without having tested anything. */
  CHECK(seen > 0);
  remove_scratch(scratch);
  return failures == 0 ? 0 : 1;
}

/* ---- streams and sources ---- */

/* An arkwell_source over bytes in memory: pieces of at most piece bytes; it
 * fails (-1) once fail_at bytes are out, and gives one byte too many when
 * over is set. */
typedef struct {
  const unsigned char* data;
  size_t size, at, piece, fail_at;
  int over;
} stream;

static stream new_stream(const unsigned char* data, size_t size, size_t piece) {
  stream result;
  result.data = data;
  result.size = size;
  result.at = 0;
  result.piece = piece;
  /* The largest size_t: at does not reach it, so a new stream does not fail unless the caller sets
     this. */
  result.fail_at = (size_t)-1;
  result.over = 0;
  return result;
}

static long long produce(void* context, void* buffer, size_t capacity) {
  stream* s = context;
  size_t n = s->size - s->at;
  /* Checked before anything is copied. With pieces of 256 and fail_at 512, two calls give bytes
     and the third fails, after 512 bytes. At the end of the data n is 0, which is how a source
     says that it is over. */
  if (s->at >= s->fail_at) return -1;
  if (n > capacity) n = capacity;
  if (n > s->piece) n = s->piece;
  memcpy(buffer, s->data + s->at, n);
  s->at += n;
  /* With over set, the count is one more than was copied. Once a piece fills the buffer, the
     source claims more bytes than it had room for. */
  return (long long)n + (s->over ? 1 : 0);
}

/* Entries in a directory, "." and ".." left out. */
static int entries_in(const char* directory) {
  char command[512];
  FILE* listing;
  int count = 0, c;
  snprintf(command, sizeof command, "ls -A '%s'", directory);
  /* ls writes one name per line into a pipe, so counting the newlines counts the entries. -A also
     shows names that begin with a dot, such as a temporary file's. */
  listing = popen(command, "r");
  while (listing != NULL && (c = fgetc(listing)) != EOF) count += c == '\n';
  if (listing != NULL) pclose(listing);
  return count;
}

/* add_stream gives the bytes that add gives, for members held in memory and
 * for stored members spooled in pieces (past 256 KiB), scrambled or not;
 * a stream that fails, ends early or gives too much is ARKWELL_ERROR_SOURCE
 * and leaves the writer as it was; so is a file that cannot be opened, each
 * with its own reason. */
static int adds_streams_and_reports_sources(void) {
  /* Sizes on both sides of the 256 KiB spool threshold, in odd pieces. */
  static const size_t sizes[] = {0, 1, 1000, 262144, 262145, 1048576 + 3};
  static const unsigned option_sets[] = {0, ARKWELL_COMPRESS, ARKWELL_SCRAMBLE,
                                         ARKWELL_COMPRESS | ARKWELL_SCRAMBLE};
  char scratch[64], by_stream[128], by_add[128], path[160], name[32];
  /* As long as the largest size in the table; the smaller members are the beginnings of the same
     text. */
  unsigned char* text = text_pattern(1048576 + 3);
  arkwell_writer* writer = NULL;
  arkwell_writer* other = NULL;
  arkwell_reader* reader = NULL;
  stream st;
  size_t i, o;
  int generation, fd;

  make_scratch(scratch, sizeof scratch);
  snprintf(by_stream, sizeof by_stream, "%s/stream.apk", scratch);
  snprintf(by_add, sizeof by_add, "%s/add.apk", scratch);
  for (generation = 2; generation <= 3; ++generation) {
    for (o = 0; o < sizeof option_sets / sizeof option_sets[0]; ++o) {
      CHECK_RESULT(arkwell_writer_create(by_stream, generation, option_sets[o], &writer),
                   ARKWELL_OK, "");
      CHECK_RESULT(arkwell_writer_create(by_add, generation, option_sets[o], &other), ARKWELL_OK,
                   "");
      for (i = 0; i < sizeof sizes / sizeof sizes[0]; ++i) {
        snprintf(name, sizeof name, "dir\\m%lu", (unsigned long)i);
        /* 70001 is no multiple of a power of two, so the source's pieces do not line up with the
           library's blocks. */
        st = new_stream(text, sizes[i], 70001);
        CHECK_RESULT(arkwell_writer_add_stream(writer, name, (uint32_t)sizes[i], produce, &st),
                     ARKWELL_OK, "");
        /* The source has to be read right to its end, but not be taken as complete any sooner. */
        CHECK(st.at == sizes[i]);
        CHECK_RESULT(arkwell_writer_add(other, name, text, sizes[i]), ARKWELL_OK, "");
        /* The spool is gone as soon as the member is in. */
        CHECK(entries_in(scratch) == 2);
      }
      CHECK_RESULT(arkwell_writer_finish(writer), ARKWELL_OK, "");
      CHECK_RESULT(arkwell_writer_finish(other), ARKWELL_OK, "");
      CHECK(same_file(by_stream, by_add));
    }
  }

  /* Sources that fail, for a member held whole and for a spooled one: the
   * writer goes on as if the add had not been made. */
  CHECK_RESULT(arkwell_writer_create(by_stream, 3, ARKWELL_SCRAMBLE, &writer), ARKWELL_OK, "");
  CHECK_RESULT(arkwell_writer_create(by_add, 3, ARKWELL_SCRAMBLE, &other), ARKWELL_OK, "");
  /* 1000 bytes are held in memory, 600000 are past the 262144 up to which that is done and go
     through a spool file. */
  for (i = 0; i < 2; ++i) {
    const uint32_t size = i == 0 ? 1000u : 600000u;
    st = new_stream(text, size, i == 0 ? 256 : 4096);
    st.fail_at = i == 0 ? 512 : 8192;
    CHECK_RESULT(arkwell_writer_add_stream(writer, "m", size, produce, &st), ARKWELL_ERROR_SOURCE,
                 i == 0 ? "the source of member \"m\" failed after 512 of 1000 bytes"
                        : "the source of member \"m\" failed after 8192 of 600000 bytes");
    /* One byte short of the promised size. The name "m" is used for each of the failing adds, and
       none of them may reserve it: at the end "m" is added for good. */
    st = new_stream(text, size - 1, 4096);
    CHECK_RESULT(arkwell_writer_add_stream(writer, "m", size, produce, &st), ARKWELL_ERROR_SOURCE,
                 "ended after");
    st = new_stream(text, size, 4096);
    st.over = 1;
    CHECK_RESULT(arkwell_writer_add_stream(writer, "m", size, produce, &st), ARKWELL_ERROR_SOURCE,
                 "bytes when asked for");
  }
  CHECK_RESULT(arkwell_writer_add_stream(writer, "m", 1, NULL, NULL), ARKWELL_ERROR_ARGUMENT,
               "null source");
  CHECK_RESULT(arkwell_writer_add_stream(writer, "a\\..\\m", 1, produce, &st),
               ARKWELL_ERROR_ARGUMENT, "refused member name");
  /* 2147483648, the first size that is too large, passed as the uint32_t the call takes. */
  CHECK_RESULT(arkwell_writer_add_stream(writer, "m", 0x80000000u, produce, &st),
               ARKWELL_ERROR_RANGE, "a member must be smaller than 2 GiB");

  /* A file that cannot be opened says why, as the system does. */
  snprintf(path, sizeof path, "%s/missing", scratch);
  CHECK_RESULT(arkwell_writer_add_file(writer, "m", path), ARKWELL_ERROR_SOURCE,
               "No such file or directory (code 2)");
  CHECK(arkwell_last_system_error() == ENOENT);
  CHECK_RESULT(arkwell_writer_add_file(writer, "m", scratch), ARKWELL_ERROR_SOURCE,
               "Is a directory (code 21)");
  CHECK(arkwell_last_system_error() == EISDIR);
  snprintf(path, sizeof path, "%s/locked", scratch);
  /* Mode 0000 counts for later opens. The descriptor made here can still be written, so the file
     gets its byte even for a user who could not open it again. */
  fd = open(path, O_WRONLY | O_CREAT, 0000);
  CHECK(fd >= 0 && write(fd, "x", 1) == 1 && close(fd) == 0);
  if (geteuid() != 0) {
    CHECK_RESULT(arkwell_writer_add_file(writer, "m", path), ARKWELL_ERROR_SOURCE,
                 "Permission denied (code 13)");
    CHECK(arkwell_last_system_error() == EACCES);
  } else {
    /* Root reads any file: an unprivileged child tries it, on the writer
     * it inherits. */
    int status = 0;
    pid_t child;
    /* mkdtemp makes the directory with mode 0700. Without this the other user could not even reach
       the file, and the refusal would come from the directory. */
    CHECK(chmod(scratch, 0755) == 0);
    child = fork();
    if (child == 0) {
      /* Groups first, then the group, then the user: once the user is given up, the process may no
         longer change the other two. 77 tells the parent that the switch was not possible. */
      if (setgroups(0, NULL) != 0 || setgid(65534) != 0 || setuid(65534) != 0) _exit(77);
      /* The writer was made by the parent, and its open file is shared across the fork. The add
         has to be refused before it writes; the comparison at the end would show a stray byte. */
      CHECK_RESULT(arkwell_writer_add_file(writer, "m", path), ARKWELL_ERROR_SOURCE,
                   "Permission denied (code 13)");
      CHECK(arkwell_last_system_error() == EACCES);
      _exit(failures == 0 ? 0 : 1);
    }
    CHECK(child > 0 && waitpid(child, &status, 0) == child);
    CHECK(WIFEXITED(status) && (WEXITSTATUS(status) == 0 || WEXITSTATUS(status) == 77));
    if (WIFEXITED(status) && WEXITSTATUS(status) == 77) {
      fprintf(stderr, "no user 65534 to switch to: the unreadable file is not tried\n");
    }
  }
  st = new_stream(text, 600000, 4096);
  CHECK_RESULT(arkwell_writer_add_stream(writer, "m", 600000, produce, &st), ARKWELL_OK, "");
  CHECK_RESULT(arkwell_writer_add(other, "m", text, 600000), ARKWELL_OK, "");
  CHECK_RESULT(arkwell_writer_finish(writer), ARKWELL_OK, "");
  CHECK_RESULT(arkwell_writer_finish(other), ARKWELL_OK, "");
  /* The one writer has seen all the refusals, the other just this add. Equal files show that none
     of the refusals left a trace. */
  CHECK(same_file(by_stream, by_add));
  CHECK_RESULT(arkwell_reader_open(by_stream, &reader), ARKWELL_OK, "");
  CHECK(arkwell_reader_count(reader) == 1);
  arkwell_reader_close(reader);
  free(text);
  remove_scratch(scratch);
  return failures == 0 ? 0 : 1;
}

/* ---- trees and threads ---- */

/* An arkwell_notice that keeps what it is told, up to 32 files, with the
 * reason of each refusal. */
typedef struct {
  /* Names are cut at 63 characters and reasons at 255, which is enough for the trees and messages
     of these cases. */
  char names[32][64];
  int results[32];
  char reasons[32][256];
  int count;
} notices;

static void note(void* context, const char* name, int result) {
  notices* n = context;
  /* Past 32 files nothing more is stored but the count goes on, so the loops over the arrays test
     for 32 as well as for count. */
  if (n->count < 32) {
    snprintf(n->names[n->count], sizeof n->names[0], "%s", name);
    n->results[n->count] = result;
    /* The reason is copied during the notice, because a later failure on this thread replaces the
       message. */
    snprintf(n->reasons[n->count], sizeof n->reasons[0], "%s",
             result == ARKWELL_OK ? "" : arkwell_last_error());
  }
  ++n->count;
}

/* The tree, written with threads (0: every core), must be the archive the
 * program wrote of it; the notices come in the archive's order. */
static void check_tree_write(const char* program, int generation, unsigned options,
                             const char* option_text, unsigned threads, const char* tree,
                             const char* scratch) {
  char written[128], made[128], command[1024];
  arkwell_writer* writer = NULL;
  arkwell_reader* reader = NULL;
  notices n;
  size_t i, j = 0;
  memset(&n, 0, sizeof n);
  snprintf(written, sizeof written, "%s/program.apk", scratch);
  snprintf(made, sizeof made, "%s/api.apk", scratch);
  fprintf(stderr, "-- %s %s, %u threads\n", program, option_text, threads);
  /* The tree leaves two files out: the program says so with status 3. */
  snprintf(command, sizeof command, "'%s' %s -- '%s' '%s' >/dev/null 2>&1; [ $? -eq 3 ]", program,
           option_text, written, tree);
  run(command);
  /* options and option_text have to mean the same settings, one for the API and one for the
     program, or the files differ. */
  CHECK_RESULT(arkwell_writer_create(made, generation, options, &writer), ARKWELL_OK, "");
  CHECK_RESULT(arkwell_writer_set_threads(writer, threads), ARKWELL_OK, "");
  CHECK_RESULT(arkwell_writer_add_tree(writer, tree, note, &n), ARKWELL_OK, "");
  CHECK_RESULT(arkwell_writer_finish(writer), ARKWELL_OK, "");
  CHECK(same_file(written, made));
  CHECK_RESULT(arkwell_reader_open(made, &reader), ARKWELL_OK, "");
  for (i = 0; i < (size_t)n.count && i < 32; ++i) {
    arkwell_entry entry;
    if (n.results[i] != ARKWELL_OK) continue;
    /* i goes through the notices and j through the directory. A refused file has a notice but no
       record, so only accepted ones move j on: a, fifo (refused), b are compared with records 0
       and 1. */
    CHECK_RESULT(arkwell_reader_entry(reader, j++, &entry), ARKWELL_OK, "");
    CHECK(strcmp(entry.name, n.names[i]) == 0);
  }
  CHECK(j == arkwell_reader_count(reader));
  arkwell_reader_close(reader);
}

/* add_tree gives the programs' bytes for every generation, option and
 * thread count, tells of every file in walk order and of those left out
 * with their reason; threads come before the first add; a name added
 * before ends the walk. */
static int writes_trees_as_the_programs_do(void) {
  const char* programs[2] = {ARKWELL2_PATH, ARKWELL3_PATH};
  const char* option_texts[4] = {"", "/compress", "/encrypt", "/compress /encrypt"};
  static const unsigned thread_counts[] = {1, 0, 3};
  char scratch[64], tree[128], path[256], archive[160];
  arkwell_writer* writer = NULL;
  notices n;
  int p, o, status = 0, closed;
  size_t t, i;
  pid_t child;

  make_scratch(scratch, sizeof scratch);
  make_members();
  snprintf(tree, sizeof tree, "%s/mixed", scratch);
  snprintf(archive, sizeof archive, "%s/out.apk", scratch);
  make_tree(tree, mixed, kMixedCount);
  /* Left out, each with its notice: a name the format cannot store, a
   * FIFO. */
  snprintf(path, sizeof path, "%s/sub/back\\slash.txt", tree);
  write_file(path, (const unsigned char*)"b", 1);
  snprintf(path, sizeof path, "%s/sub/fifo", tree);
  CHECK(mkfifo(path, 0600) == 0);
  for (p = 0; p < 2; ++p) {
    for (o = 0; o < 4; ++o) {
      const unsigned options =
          ((o & 1) ? ARKWELL_COMPRESS : 0u) | ((o & 2) ? ARKWELL_SCRAMBLE : 0u);
      /* 24 archives in all: two programs, four option sets, three thread counts, each compared
         with the program's bytes. */
      for (t = 0; t < sizeof thread_counts / sizeof thread_counts[0]; ++t) {
        check_tree_write(programs[p], p + 2, options, option_texts[o], thread_counts[t], tree,
                         scratch);
      }
    }
  }

  /* The notices: every file once, those left out with their reasons. */
  memset(&n, 0, sizeof n);
  CHECK_RESULT(arkwell_writer_create(archive, 3, 0, &writer), ARKWELL_OK, "");
  CHECK_RESULT(arkwell_writer_add_tree(writer, tree, note, &n), ARKWELL_OK, "");
  /* The six files of the table and the two that cannot be archived. The empty directory gives no
     notice. */
  CHECK(n.count == kMixedCount + 2);
  for (i = 0; i < (size_t)n.count && i < 32; ++i) {
    if (strcmp(n.names[i], "sub\\back\\slash.txt") == 0) {
      CHECK(n.results[i] == ARKWELL_ERROR_SOURCE);
      CHECK(strstr(n.reasons[i], "is left out: its name holds a backslash") != NULL);
    } else if (strcmp(n.names[i], "sub\\fifo") == 0) {
      CHECK(n.results[i] == ARKWELL_ERROR_SOURCE);
      CHECK(strstr(n.reasons[i], "/sub/fifo\": not a regular file") != NULL);
    } else {
      CHECK(n.results[i] == ARKWELL_OK);
    }
  }
  /* Threads are for before the first add; a tree that is not there leaves
   * the writer usable; a name added before ends the walk and the writer. */
  CHECK_RESULT(arkwell_writer_set_threads(writer, 2), ARKWELL_ERROR_ARGUMENT,
               "the threads are set before the first add");
  snprintf(path, sizeof path, "%s/missing", scratch);
  CHECK_RESULT(arkwell_writer_add_tree(writer, path, note, &n), ARKWELL_ERROR_SOURCE,
               "/missing\": No such file or directory (code 2)");
  CHECK(arkwell_last_system_error() == ENOENT);
  snprintf(path, sizeof path, "%s/a.txt", tree);
  CHECK_RESULT(arkwell_writer_add_tree(writer, path, note, &n), ARKWELL_ERROR_SOURCE,
               "/a.txt\": not a directory");
  CHECK_RESULT(arkwell_writer_add_tree(writer, NULL, note, &n), ARKWELL_ERROR_ARGUMENT,
               "null directory");
  CHECK_RESULT(arkwell_writer_add_tree(NULL, tree, note, &n), ARKWELL_ERROR_ARGUMENT,
               "null writer");
  CHECK_RESULT(arkwell_writer_set_threads(NULL, 2), ARKWELL_ERROR_ARGUMENT, "null writer");
  /* Shows that the refused trees and null arguments above did not break the writer. */
  CHECK_RESULT(arkwell_writer_add(writer, "more", "x", 1), ARKWELL_OK, "");
  /* The tree's files are in the archive already, so the walk meets a name used before. Unlike a
     single refused add, this ends the writer, as the next call shows. It also runs the walk
     without a notice. */
  CHECK_RESULT(arkwell_writer_add_tree(writer, tree, NULL, NULL), ARKWELL_ERROR_ARGUMENT,
               "\" is added twice");
  CHECK_RESULT(arkwell_writer_add(writer, "after", "x", 1), ARKWELL_ERROR_ARGUMENT,
               "only abort is left");
  arkwell_writer_abort(writer);

  /* A file that may not be read is left out with the system's reason: as
   * root, a child that is user 65534 walks the tree. */
  snprintf(path, sizeof path, "%s/sub/locked.txt", tree);
  write_file(path, (const unsigned char*)"locked", 6);
  CHECK(chmod(path, 0000) == 0);
  /* A directory that may not be listed is named too: a gap is never silent. */
  snprintf(path, sizeof path, "%s/sub/closed", tree);
  CHECK(mkdir(path, 0700) == 0);
  snprintf(path, sizeof path, "%s/sub/closed/inside.txt", tree);
  /* Written before the directory is closed, because afterwards a user other than root could not
     create it. */
  write_file(path, (const unsigned char*)"inside", 6);
  snprintf(path, sizeof path, "%s/sub/closed", tree);
  CHECK(chmod(path, 0000) == 0);
  /* The scratch directory has mode 0700 from mkdtemp, and the unprivileged child has to get
     through it to the tree. */
  CHECK(chmod(scratch, 0755) == 0);
  CHECK_RESULT(arkwell_writer_create(archive, 2, 0, &writer), ARKWELL_OK, "");
  child = fork();
  if (child == 0) {
    /* Only root has to change user; anyone else is already stopped by mode 0000. The user goes
       last, since the groups can no longer be changed after it. */
    if (geteuid() == 0 && (setgroups(0, NULL) != 0 || setgid(65534) != 0 || setuid(65534) != 0)) {
      _exit(77);
    }
    memset(&n, 0, sizeof n);
    /* Set in the child, because threads do not live on across a fork: those that compress and
       write have to be started in the process that uses them. */
    CHECK_RESULT(arkwell_writer_set_threads(writer, 4), ARKWELL_OK, "");
    CHECK_RESULT(arkwell_writer_add_tree(writer, tree, note, &n), ARKWELL_OK, "");
    /* Ten notices: the six members, the backslash name, the FIFO, the locked file and the closed
       directory. The file inside that directory cannot be seen and has none of its own. */
    CHECK(n.count == kMixedCount + 4);
    closed = 0;
    for (i = 0; i < (size_t)n.count && i < 32; ++i) {
      if (strcmp(n.names[i], "sub\\locked.txt") == 0) {
        CHECK(n.results[i] == ARKWELL_ERROR_SOURCE);
        CHECK(strstr(n.reasons[i], "Permission denied (code 13)") != NULL);
      } else if (strcmp(n.names[i], "sub\\closed") == 0) {
        CHECK(n.results[i] == ARKWELL_ERROR_SOURCE);
        CHECK(strstr(n.reasons[i], "/sub/closed\" is left out with all below it") != NULL);
        ++closed;
      }
    }
    /* The directory has to be told exactly once, so that its notice can neither be lost nor
       doubled. */
    CHECK(closed == 1);
    CHECK_RESULT(arkwell_writer_finish(writer), ARKWELL_OK, "");
    _exit(failures == 0 ? 0 : 1);
  }
  CHECK(child > 0 && waitpid(child, &status, 0) == child);
  CHECK(WIFEXITED(status) && (WEXITSTATUS(status) == 0 || WEXITSTATUS(status) == 77));
  /* The parent lets go of its copy of the writer. The child may have finished the archive by now,
     and the open below shows that abort leaves that file as it is. */
  arkwell_writer_abort(writer);
  if (WIFEXITED(status) && WEXITSTATUS(status) == 0) {
    arkwell_reader* reader = NULL;
    CHECK_RESULT(arkwell_reader_open(archive, &reader), ARKWELL_OK, "");
    /* The four that were left out are not in the archive. */
    CHECK(arkwell_reader_count(reader) == kMixedCount);
    arkwell_reader_close(reader);
  } else {
    fprintf(stderr, "no user 65534 to switch to: the unreadable file is not tried\n");
  }
  remove_scratch(scratch);
  return failures == 0 ? 0 : 1;
}

/* A member past the writer's in-flight budget (512 MiB), read twice instead
 * of held, compressed and scrambled, and stored and scrambled: the bytes of
 * Arkwell3, which holds it. The file is sparse (zeros), so that it costs no
 * disk and deflates fast. */
static int adds_members_past_the_budget(void) {
  char scratch[64], tree[128], path[192], written[160], made[160], command[1024];
  arkwell_writer* writer = NULL;
  int fd, o;
  make_scratch(scratch, sizeof scratch);
  snprintf(tree, sizeof tree, "%s/tree", scratch);
  snprintf(path, sizeof path, "%s/zeros.bin", tree);
  snprintf(written, sizeof written, "%s/program.apk", scratch);
  snprintf(made, sizeof made, "%s/api.apk", scratch);
  CHECK(mkdir(tree, 0700) == 0);
  fd = open(path, O_WRONLY | O_CREAT, 0600);
  /* 513 MiB and 7 bytes make 537919495, just over the budget of 536870912 and not a whole number
     of blocks. */
  CHECK(fd >= 0 && ftruncate(fd, ((off_t)513 << 20) + 7) == 0 && close(fd) == 0);
  /* First compressed and scrambled, then scrambled only. The second archive is as large as the
     member itself, and the comparison reads two such files into memory. */
  for (o = 0; o < 2; ++o) {
    snprintf(command, sizeof command, "'%s' %s /encrypt -- '%s' '%s' >/dev/null", ARKWELL3_PATH,
             o == 0 ? "/compress" : "", written, tree);
    run(command);
    CHECK_RESULT(arkwell_writer_create(made, 3, (o == 0 ? ARKWELL_COMPRESS : 0u) | ARKWELL_SCRAMBLE,
                                       &writer),
                 ARKWELL_OK, "");
    CHECK_RESULT(arkwell_writer_add_file(writer, "zeros.bin", path), ARKWELL_OK, "");
    /* A member that is read twice still has to reserve its name like the others. */
    CHECK_RESULT(arkwell_writer_add_file(writer, "zeros.bin", path), ARKWELL_ERROR_ARGUMENT,
                 "is added twice");
    CHECK_RESULT(arkwell_writer_finish(writer), ARKWELL_OK, "");
    CHECK(same_file(written, made));
  }
  remove_scratch(scratch);
  return failures == 0 ? 0 : 1;
}

/* ---- extraction ---- */

/* Whether two trees hold the same names and bytes. */
static int same_tree(const char* a, const char* b) {
  char command[1024];
  /* diff -r gives status 0 only when both trees have the same names and the same contents, so an
     extra file counts as a difference too. */
  snprintf(command, sizeof command, "diff -r '%s' '%s' >/dev/null", a, b);
  return system(command) == 0;
}

/* extract_all writes what ArkwellUnpack writes, on one thread and on every
 * core, with a notice per member in directory order; what is there is left
 * (EXISTS), skipped or replaced as the flags say, never followed through a
 * link; names that would leave the target are refused (FORMAT) and the
 * others extracted; damaged members leave nothing; extract writes one
 * member. */
static int extracts_as_arkwell_unpack_does(void) {
  static const unsigned thread_counts[] = {1, 0};
  char scratch[64], tree[128], archive[160], target[160], by_program[160], path[320], command[1024],
      line[1024];
  arkwell_reader* reader = NULL;
  notices n;
  size_t t, i, count;
  FILE* cases;
  int seen = 0;

  make_scratch(scratch, sizeof scratch);
  make_members();
  snprintf(tree, sizeof tree, "%s/mixed", scratch);
  snprintf(archive, sizeof archive, "%s/mixed.apk", scratch);
  snprintf(target, sizeof target, "%s/target", scratch);
  snprintf(by_program, sizeof by_program, "%s/by-program", scratch);
  make_tree(tree, mixed, kMixedCount);
  /* The empty directory is removed first: the archive has no record of it, so an extraction could
     not bring it back and the trees would differ. */
  snprintf(command, sizeof command,
           "rmdir '%s/empty-dir' && '%s' /compress /encrypt -- '%s' '%s' >/dev/null", tree,
           ARKWELL3_PATH, archive, tree);
  run(command);
  snprintf(command, sizeof command, "'%s' -- '%s' '%s' >/dev/null", ARKWELLUNPACK_PATH, archive,
           by_program);
  run(command);
  CHECK_RESULT(arkwell_reader_open(archive, &reader), ARKWELL_OK, "");
  count = arkwell_reader_count(reader);
  for (t = 0; t < sizeof thread_counts / sizeof thread_counts[0]; ++t) {
    /* Emptied for each thread count; files left from the first run would be refused as existing in
       the second. */
    snprintf(command, sizeof command, "rm -rf '%s' && mkdir '%s'", target, target);
    run(command);
    memset(&n, 0, sizeof n);
    CHECK_RESULT(arkwell_reader_extract_all(reader, target, 0, thread_counts[t], note, &n),
                 ARKWELL_OK, "");
    CHECK(same_tree(target, by_program) && same_tree(target, tree));
    CHECK((size_t)n.count == count);
    /* Notice i has to belong to record i, also when several threads extract at once. */
    for (i = 0; i < (size_t)n.count && i < 32; ++i) {
      arkwell_entry entry;
      CHECK_RESULT(arkwell_reader_entry(reader, i, &entry), ARKWELL_OK, "");
      CHECK(strcmp(entry.name, n.names[i]) == 0 && n.results[i] == ARKWELL_OK);
    }
  }

  /* All there now: refused one by one, every member tried; skipped and left
   * as it is; replaced. */
  snprintf(path, sizeof path, "%s/a.txt", target);
  /* With other contents in a.txt the three modes can be told apart: refused, skipped, which leaves
     the trees different, and overwritten, which makes them equal again. */
  write_file(path, (const unsigned char*)"changed", 7);
  memset(&n, 0, sizeof n);
  CHECK_RESULT(arkwell_reader_extract_all(reader, target, 0, 0, note, &n), ARKWELL_ERROR_EXISTS,
               "exists already; not overwritten");
  CHECK((size_t)n.count == count);
  /* The first file in the way does not end the run: there is a refusal for each member. */
  for (i = 0; i < (size_t)n.count && i < 32; ++i) CHECK(n.results[i] == ARKWELL_ERROR_EXISTS);
  CHECK(strstr(n.reasons[0], "exists already; not overwritten") != NULL);
  CHECK_RESULT(arkwell_reader_extract_all(reader, target, ARKWELL_EXTRACT_SKIP, 0, NULL, NULL),
               ARKWELL_OK, "");
  CHECK(!same_tree(target, tree));
  CHECK_RESULT(arkwell_reader_extract_all(reader, target, ARKWELL_EXTRACT_OVERWRITE, 0, NULL, NULL),
               ARKWELL_OK, "");
  CHECK(same_tree(target, tree));

  /* One member, into a target that holds nothing yet; its directories are
   * made. A link at a level of its path is never followed. */
  snprintf(command, sizeof command, "rm -rf '%s' && mkdir '%s'", target, target);
  run(command);
  CHECK_RESULT(arkwell_reader_find(reader, "deep\\noise.bin", &i), ARKWELL_OK, "");
  CHECK_RESULT(arkwell_reader_extract(reader, i, target, 0), ARKWELL_OK, "");
  /* find lists three entries: the target, deep and noise.bin. A temporary file left behind would
     make it four. */
  snprintf(command, sizeof command,
           "cmp -s '%s/deep/noise.bin' '%s/deep/noise.bin' && test $(find '%s' | wc -l) = 3",
           target, tree, target);
  CHECK(system(command) == 0);
  CHECK_RESULT(arkwell_reader_extract(reader, i, target, 0), ARKWELL_ERROR_EXISTS,
               "exists already");
  CHECK_RESULT(arkwell_reader_find(reader, "sub\\e.dat", &i), ARKWELL_OK, "");
  /* The level sub of the target is now a link to a directory outside it. The overwrite flag allows
     a file to be replaced but not a link to be followed, and elsewhere has to stay empty. */
  snprintf(command, sizeof command, "mkdir '%s/elsewhere' && ln -s '%s/elsewhere' '%s/sub'",
           scratch, scratch, target);
  run(command);
  CHECK_RESULT(arkwell_reader_extract(reader, i, target, ARKWELL_EXTRACT_OVERWRITE),
               ARKWELL_ERROR_EXISTS, "sub is a symbolic link or not a directory");
  snprintf(path, sizeof path, "%s/elsewhere", scratch);
  CHECK(entries_in(path) == 0);

  /* Refused calls. */
  snprintf(path, sizeof path, "%s/missing", scratch);
  CHECK_RESULT(arkwell_reader_extract(reader, 0, path, 0), ARKWELL_ERROR_IO,
               "No such file or directory (code 2)");
  CHECK(arkwell_last_system_error() == ENOENT);
  /* The target has to be there already; the refused call must not have made it. */
  CHECK(access(path, F_OK) != 0);
  CHECK_RESULT(arkwell_reader_extract_all(reader, path, 0, 1, NULL, NULL), ARKWELL_ERROR_IO,
               "cannot extract into \"");
  /* 3 sets the skip and the overwrite bit together. */
  CHECK_RESULT(arkwell_reader_extract(reader, 0, target, 3u), ARKWELL_ERROR_ARGUMENT,
               "exclude each other");
  CHECK_RESULT(arkwell_reader_extract(reader, 0, target, 4u), ARKWELL_ERROR_ARGUMENT,
               "unknown extraction flag bits");
  CHECK_RESULT(arkwell_reader_extract(reader, count, target, 0), ARKWELL_ERROR_ARGUMENT,
               "past the end");
  CHECK_RESULT(arkwell_reader_extract(reader, 0, NULL, 0), ARKWELL_ERROR_ARGUMENT, "null target");
  CHECK_RESULT(arkwell_reader_extract(NULL, 0, target, 0), ARKWELL_ERROR_ARGUMENT, "null reader");
  CHECK_RESULT(arkwell_reader_extract_all(NULL, target, 0, 1, NULL, NULL), ARKWELL_ERROR_ARGUMENT,
               "null reader");
  arkwell_reader_close(reader);

  /* Names that would lead out of the target: each refused, nothing written
   * outside it, the safe one extracted. */
  snprintf(command, sizeof command, "'%s' '%s'", HOSTILE_IMAGES_PATH, scratch);
  run(command);
  snprintf(path, sizeof path, "%s/unsafe-names.apk", scratch);
  /* The real target lies two levels down, so a name that climbs out of it by one level would still
     land inside the directory listed below, for example as deeper/up.txt. */
  snprintf(command, sizeof command, "rm -rf '%s' && mkdir -p '%s/deeper/target'", target, target);
  run(command);
  CHECK_RESULT(arkwell_reader_open(path, &reader), ARKWELL_OK, "");
  memset(&n, 0, sizeof n);
  snprintf(path, sizeof path, "%s/deeper/target", target);
  CHECK_RESULT(arkwell_reader_extract_all(reader, path, 0, 0, note, &n), ARKWELL_ERROR_FORMAT,
               "refused member name \"..\\outside.txt\"");
  CHECK(n.count == 6);
  for (i = 0; i < (size_t)n.count && i < 32; ++i) {
    /* Five names are refused and ok.txt is extracted, so a bad name stops neither the run nor the
       members after it. */
    CHECK(n.results[i] == (strcmp(n.names[i], "ok.txt") == 0 ? ARKWELL_OK : ARKWELL_ERROR_FORMAT));
  }
  /* Compares the full listing from two levels up, which shows both the one expected file and the
     absence of anything beside it. */
  snprintf(command, sizeof command,
           "test \"$(cd '%s' && find . | sort | tr '\\n' ' ')\" = '. ./deeper ./deeper/target "
           "./deeper/target/ok.txt '",
           target);
  CHECK(system(command) == 0);
  arkwell_reader_close(reader);

  /* The hostile table: a damaged member leaves no file and no temporary,
   * the others are extracted. */
  snprintf(path, sizeof path, "%s/cases.txt", scratch);
  cases = fopen(path, "r");
  CHECK(cases != NULL);
  while (cases != NULL && fgets(line, sizeof line, cases) != NULL) {
    char* file = strtok(line, "\t");
    char* damaged = strtok(NULL, "\t");
    char* message = strtok(NULL, "\t");
    if (strcmp(damaged, "-") == 0) continue; /* refused whole at open */
    ++seen;
    snprintf(path, sizeof path, "%s/%s", scratch, file);
    reader = NULL;
    CHECK_RESULT(arkwell_reader_open(path, &reader), ARKWELL_OK, "");
    snprintf(command, sizeof command, "rm -rf '%s' && mkdir '%s'", target, target);
    run(command);
    memset(&n, 0, sizeof n);
    CHECK_RESULT(arkwell_reader_extract_all(reader, target, 0, 0, note, &n), ARKWELL_ERROR_FORMAT,
                 message);
    for (i = 0; i < (size_t)n.count && i < 32; ++i) {
      CHECK(n.results[i] == (strcmp(n.names[i], damaged) == 0 ? ARKWELL_ERROR_FORMAT : ARKWELL_OK));
    }
    CHECK((size_t)n.count == arkwell_reader_count(reader));
    /* One entry per good member, nothing else (no temporary either). */
    snprintf(command, sizeof command, "test $(find '%s' -type f | wc -l) = %lu", target,
             (unsigned long)(arkwell_reader_count(reader) - 1));
    CHECK(system(command) == 0);
    arkwell_reader_close(reader);
  }
  if (cases != NULL) fclose(cases);
  CHECK(seen > 0);
  remove_scratch(scratch);
  return failures == 0 ? 0 : 1;
}

/* ---- error codes and messages ---- */

static void* fails_on_another_thread(void* unused) {
  const char** seen = unused;
  /* Compared here and reported as string literals: the message belongs to this thread, and a
     pointer to it might not outlive the thread. The message has to be empty at first, whatever the
     starting thread has seen. */
  seen[0] = strcmp(arkwell_last_error(), "") == 0 ? "" : "not empty";
  arkwell_reader_count(NULL);
  seen[1] = strcmp(arkwell_last_error(), "null reader") == 0 ? "null reader" : "other";
  return NULL;
}

static int gives_each_error_with_its_message(void) {
  char scratch[64], tree[128], archive[160], command[1024], archiving[512], path[256];
  arkwell_reader* const untouched = (arkwell_reader*)&failures;
  arkwell_reader* reader = untouched;
  arkwell_entry entry, before;
  size_t index = 99;
  unsigned char buffer[8];
  collector c = new_collector(1);
  const char* seen[2] = {NULL, NULL};
  pthread_t thread;

  CHECK(strcmp(arkwell_version(), ARKWELL_EXPECTED_VERSION) == 0);
  /* Before the first failure the message is an empty string and not a null pointer, as strcmp
     needs. This has to stay ahead of the failing calls. */
  CHECK(strcmp(arkwell_last_error(), "") == 0);

  make_scratch(scratch, sizeof scratch);
  snprintf(tree, sizeof tree, "%s/tree", scratch);
  snprintf(archive, sizeof archive, "%s/out.apk", scratch);
  /* a.txt gets 3 bytes and b.txt 14, without newlines; the sizes in the messages below come from
     these. */
  snprintf(command, sizeof command,
           "mkdir '%s' && printf abc >'%s/a.txt' && printf 'some more text' >'%s/b.txt'", tree,
           tree, tree);
  run(command);
  snprintf(archiving, sizeof archiving, "'%s' -- '%s' '%s' >/dev/null", ARKWELL2_PATH, archive,
           tree);
  run(archiving);

  /* ARKWELL_ERROR_IO: what cannot be opened, and a file cut after the open. */
  snprintf(path, sizeof path, "%s/missing.apk", scratch);
  CHECK_RESULT(arkwell_reader_open(path, &reader), ARKWELL_ERROR_IO, path);
  CHECK_RESULT(arkwell_reader_open(path, &reader), ARKWELL_ERROR_IO,
               "No such file or directory (code 2)");
  CHECK_RESULT(arkwell_reader_open(tree, &reader), ARKWELL_ERROR_IO, "Is a directory (code 21)");
  snprintf(path, sizeof path, "%s/fifo", scratch);
  CHECK(mkfifo(path, 0600) == 0);
  CHECK_RESULT(arkwell_reader_open(path, &reader), ARKWELL_ERROR_IO, path); /* never blocks */
  CHECK(reader == untouched);
  CHECK_RESULT(arkwell_reader_open(archive, &reader), ARKWELL_OK, "");
  CHECK_RESULT(arkwell_reader_find(reader, "a.txt", &index), ARKWELL_OK, "");
  /* Leaves just the 12 bytes of the generation 2 header. The directory was read at the open, so
     the member is still known but its bytes are gone, and the buffer stays as it was filled. */
  CHECK(truncate(archive, 12) == 0);
  memset(buffer, 0xAB, sizeof buffer);
  CHECK_RESULT(arkwell_reader_read(reader, index, buffer, sizeof buffer), ARKWELL_ERROR_IO,
               archive);
  CHECK(buffer[0] == 0xAB);
  arkwell_reader_close(reader);
  run(archiving); /* whole again */

  /* ARKWELL_ERROR_FORMAT: a file that is no archive. */
  reader = untouched;
  snprintf(path, sizeof path, "%s/a.txt", tree);
  CHECK_RESULT(arkwell_reader_open(path, &reader), ARKWELL_ERROR_FORMAT, "not an APK archive");
  CHECK(reader == untouched);

  /* ARKWELL_ERROR_ARGUMENT: null pointers, an index past the end, a small
   * buffer; none of them changes anything. */
  CHECK_RESULT(arkwell_reader_open(NULL, &reader), ARKWELL_ERROR_ARGUMENT, "null path");
  CHECK_RESULT(arkwell_reader_open(archive, NULL), ARKWELL_ERROR_ARGUMENT,
               "null pointer for the reader");
  CHECK_RESULT(arkwell_reader_open_memory(NULL, 1, &reader), ARKWELL_ERROR_ARGUMENT, "null data");
  /* Null with size 0 is a valid empty image, so the answer is about the format and not about the
     argument. */
  CHECK_RESULT(arkwell_reader_open_memory(NULL, 0, &reader), ARKWELL_ERROR_FORMAT,
               "not an APK archive");
  CHECK(reader == untouched);
  CHECK_RESULT(arkwell_reader_generation(NULL), ARKWELL_ERROR_ARGUMENT, "null reader");
  /* count has no room for an error code: it gives 0, and the message tells this from an archive
     without members. */
  CHECK(arkwell_reader_count(NULL) == 0);
  CHECK(strcmp(arkwell_last_error(), "null reader") == 0);
  CHECK_RESULT(arkwell_reader_entry(NULL, 0, &entry), ARKWELL_ERROR_ARGUMENT, "null reader");
  CHECK_RESULT(arkwell_reader_find(NULL, "a.txt", &index), ARKWELL_ERROR_ARGUMENT, "null reader");
  CHECK_RESULT(arkwell_reader_read(NULL, 0, buffer, sizeof buffer), ARKWELL_ERROR_ARGUMENT,
               "null reader");
  CHECK_RESULT(arkwell_reader_stream(NULL, 0, collect, &c), ARKWELL_ERROR_ARGUMENT, "null reader");
  arkwell_reader_close(NULL);

  CHECK_RESULT(arkwell_reader_open(archive, &reader), ARKWELL_OK, "");
  /* Filled with a pattern and copied, so that a field written by the refused call would show in
     the comparison. */
  memset(&entry, 0xAB, sizeof entry);
  before = entry;
  CHECK_RESULT(arkwell_reader_entry(reader, 2, &entry), ARKWELL_ERROR_ARGUMENT,
               "index 2 is past the end: the archive has 2 members");
  CHECK(memcmp(&entry, &before, sizeof entry) == 0);
  /* The largest index: a check written as index + 1 would wrap to 0 and accept it. */
  CHECK_RESULT(arkwell_reader_entry(reader, (size_t)-1, &entry), ARKWELL_ERROR_ARGUMENT,
               "past the end");
  CHECK_RESULT(arkwell_reader_entry(reader, 0, NULL), ARKWELL_ERROR_ARGUMENT, "null entry");
  CHECK_RESULT(arkwell_reader_find(reader, NULL, &index), ARKWELL_ERROR_ARGUMENT, "null name");
  CHECK_RESULT(arkwell_reader_find(reader, "a.txt", NULL), ARKWELL_ERROR_ARGUMENT, "null index");
  CHECK_RESULT(arkwell_reader_read(reader, 2, buffer, sizeof buffer), ARKWELL_ERROR_ARGUMENT,
               "past the end");
  CHECK_RESULT(arkwell_reader_stream(reader, 2, collect, &c), ARKWELL_ERROR_ARGUMENT,
               "past the end");
  CHECK_RESULT(arkwell_reader_stream(reader, 0, NULL, NULL), ARKWELL_ERROR_ARGUMENT, "null sink");
  CHECK_RESULT(arkwell_reader_find(reader, "b.txt", &index), ARKWELL_OK, "");
  memset(buffer, 0xAB, sizeof buffer);
  CHECK_RESULT(arkwell_reader_read(reader, index, buffer, sizeof buffer), ARKWELL_ERROR_ARGUMENT,
               "a buffer of 8 bytes is too small for \"b.txt\", which has 14");
  CHECK_RESULT(arkwell_reader_read(reader, index, NULL, 14), ARKWELL_ERROR_ARGUMENT, "null buffer");
  CHECK(buffer[0] == 0xAB && buffer[7] == 0xAB);

  /* ARKWELL_ERROR_NOT_FOUND leaves *index; ARKWELL_ERROR_STOPPED is the
   * sink's own stop. */
  index = 99;
  CHECK_RESULT(arkwell_reader_find(reader, "c.txt", &index), ARKWELL_ERROR_NOT_FOUND,
               "no member is named \"c.txt\"");
  CHECK(index == 99);
  CHECK_RESULT(arkwell_reader_stream(reader, 0, collect, &c), ARKWELL_ERROR_STOPPED,
               "the sink stopped the stream of \"");
  /* The collector was also passed to the two refused stream calls above. A count of 1 shows that
     neither of them reached the sink and that this stream ended at the first stop. */
  CHECK(c.pieces == 1);
  free(c.data);

  /* A success leaves the last failure; another thread has its own. */
  CHECK_RESULT(arkwell_reader_find(reader, "a.txt", &index), ARKWELL_OK, "");
  CHECK(strstr(arkwell_last_error(), "the sink stopped") != NULL);
  /* The other thread makes a failing call of its own. The checks after the join show that it began
     with an empty message and that this thread's message was not replaced. */
  CHECK(pthread_create(&thread, NULL, fails_on_another_thread, (void*)seen) == 0);
  CHECK(pthread_join(thread, NULL) == 0);
  CHECK(seen[0] != NULL && strcmp(seen[0], "") == 0);
  CHECK(seen[1] != NULL && strcmp(seen[1], "null reader") == 0);
  CHECK(strstr(arkwell_last_error(), "the sink stopped") != NULL);
  arkwell_reader_close(reader);

  remove_scratch(scratch);
  return failures == 0 ? 0 : 1;
}

/* ARKWELL_ERROR_MEMORY: a directory that inflates to 16 MiB, opened in a
 * child process whose address space may grow by 4 MiB only. */
static int runs_out_of_memory(void) {
#if defined(__SANITIZE_ADDRESS__)
  fprintf(stderr, "AddressSanitizer reserves more address space than the limit allows: skipped\n");
  return 77;
#else
  char scratch[64], command[512], path[256];
  bytes image;
  pid_t child;
  int status = 0;
  make_scratch(scratch, sizeof scratch);
  snprintf(command, sizeof command, "'%s' '%s'", HOSTILE_IMAGES_PATH, scratch);
  run(command);
  snprintf(path, sizeof path, "%s/memory-hungry.apk", scratch);
  /* Read into memory before the fork, so the scratch directory can go and the child has the bytes
     in its copy of the address space. */
  image = read_file(path);
  remove_scratch(scratch);

  child = fork();
  if (child == 0) {
    arkwell_reader* reader = NULL;
    unsigned long pages = 0;
    struct rlimit limit;
    FILE* statm = fopen("/proc/self/statm", "r");
    /* The first number in statm is the size of the whole address space in pages, the quantity that
       RLIMIT_AS limits. */
    if (statm == NULL || fscanf(statm, "%lu", &pages) != 1) _exit(2);
    fclose(statm);
    arkwell_reader_count(NULL); /* the thread's message exists before the limit */
    /* The present size and 4194304 bytes more. The directory holds a name of 16777216 bytes, which
       cannot be allocated under that, while small allocations still succeed. */
    limit.rlim_cur = limit.rlim_max = pages * (rlim_t)sysconf(_SC_PAGESIZE) + (4u << 20);
    if (setrlimit(RLIMIT_AS, &limit) != 0) _exit(2);
    CHECK_RESULT(arkwell_reader_open_memory(image.data, image.size, &reader), ARKWELL_ERROR_MEMORY,
                 "out of memory");
    /* The failed open must not hand out a reader. */
    CHECK(reader == NULL);
    _exit(failures == 0 ? 0 : 1);
  }
  CHECK(child > 0 && waitpid(child, &status, 0) == child);
  CHECK(WIFEXITED(status) && WEXITSTATUS(status) == 0);

  /* Without the limit the same archive opens. */
  {
    arkwell_reader* reader = NULL;
    /* Shows that the image is a valid archive, so the failure in the child came from the limit. */
    CHECK_RESULT(arkwell_reader_open_memory(image.data, image.size, &reader), ARKWELL_OK, "");
    CHECK(arkwell_reader_count(reader) == 1);
    arkwell_reader_close(reader);
  }
  free(image.data);
  return failures == 0 ? 0 : 1;
#endif
}

int main(int argc, char** argv) {
  /* The names are the ones given on the command line, matched exactly. The functions return 0 or
     1, or 77 for skipped, and that becomes the exit status. */
  static const struct {
    const char* name;
    int (*run)(void);
  } cases[] = {
      {"ReadsArchivesOfThePrograms", reads_archives_of_the_programs},
      {"WritesWhatTheProgramsWrite", writes_what_the_programs_write},
      {"RefusesAndFailsWrites", refuses_and_fails_writes},
      {"AddsStreamsAndReportsSources", adds_streams_and_reports_sources},
      {"WritesTreesAsTheProgramsDo", writes_trees_as_the_programs_do},
      {"ExtractsAsArkwellUnpackDoes", extracts_as_arkwell_unpack_does},
      {"AddsMembersPastTheBudget", adds_members_past_the_budget},
      {"RefusesTheHostileArchives", refuses_the_hostile_archives},
      {"GivesEachErrorWithItsMessage", gives_each_error_with_its_message},
      {"RunsOutOfMemory", runs_out_of_memory},
      {"ReadsMembersAtAnyPosition", reads_members_at_any_position},
      {"RefusesAndFailsPullReads", refuses_and_fails_pull_reads},
      {"ChecksNamesForEveryHost", checks_names_for_every_host},
      {"GivesTheVersionAndTheSystemCodes", gives_the_version_and_the_system_codes},
  };
  size_t i;
  /* With no argument or too many, argc == 2 keeps the loop from running, so this ends in the usage
     text and status 2, just as an unknown name does. */
  for (i = 0; argc == 2 && i < sizeof cases / sizeof cases[0]; ++i) {
    if (strcmp(argv[1], cases[i].name) == 0) return cases[i].run();
  }
  fprintf(stderr, "usage: LibraryTest <case>\n");
  return 2;
}
