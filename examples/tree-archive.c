/* Archives a directory tree and extracts an archive with the C API, on every
 * core: what Arkwell3 and ArkwellUnpack do, from a program of your own. Built
 * against an installed libarkwell: see CMakeLists.txt (find_package) and
 * Makefile (pkg-config).
 *
 *   tree-archive write [/2] [/compress] [/encrypt] [--] <archive> <directory>
 *   tree-archive extract [/overwrite | /skip] [--] <archive> <target directory>
 *   tree-archive read [--] <archive>
 *
 * write gives the bytes the archiver of that generation gives with the same
 * options; files left out are named on standard error. extract writes every
 * member it can below the target, which must exist, names each one refused
 * and ends with status 1 if any was. read reads every member through once
 * and then in pieces at random offsets, and checks that the pieces are the
 * bytes at those offsets. */
#include <arkwell/arkwell.h>

#include <stdio.h>
#include <stdlib.h>
#include <string.h>

static int usage(void) {
  fprintf(stderr,
          "usage: tree-archive write [/2] [/compress] [/encrypt] [--] <archive> <directory>\n"
          "       tree-archive extract [/overwrite | /skip] [--] <archive> <target directory>\n"
          "       tree-archive read [--] <archive>\n"
          "(libarkwell %s)\n",
          arkwell_version());
  return 2;
}

static int fail(const char* what) {
  fprintf(stderr, "tree-archive: %s: %s\n", what, arkwell_last_error());
  return 1;
}

/* An arkwell_notice: says what was not done, with the reason the library
 * gives on the notice's thread (it names the file or member). */
static void tell(void* context, const char* name, int result) {
  (void)name;
  if (result != ARKWELL_OK) {
    fprintf(stderr, "tree-archive: %s\n", arkwell_last_error());
    ++*(int*)context;
  }
}

static int write_tree(int argc, char** argv) {
  int i, generation = 3, left_out = 0;
  unsigned options = 0;
  arkwell_writer* writer = NULL;
  for (i = 0; i < argc && argv[i][0] == '/'; ++i) {
    if (strcmp(argv[i], "/2") == 0) {
      generation = 2;
    } else if (strcmp(argv[i], "/compress") == 0) {
      options |= ARKWELL_COMPRESS;
    } else if (strcmp(argv[i], "/encrypt") == 0) {
      options |= ARKWELL_SCRAMBLE;
    } else {
      return usage();
    }
  }
  if (i < argc && strcmp(argv[i], "--") == 0) ++i; /* what follows is no option */
  if (argc - i != 2) return usage();
  if (arkwell_writer_create(argv[i], generation, options, &writer) != ARKWELL_OK) {
    return fail(argv[i]);
  }
  if (arkwell_writer_set_threads(writer, 0) != ARKWELL_OK ||
      arkwell_writer_add_tree(writer, argv[i + 1], tell, &left_out) != ARKWELL_OK) {
    int status = fail(argv[i + 1]);
    arkwell_writer_abort(writer); /* the unfinished archive keeps its placeholder header */
    return status;
  }
  if (arkwell_writer_finish(writer) != ARKWELL_OK) return fail(argv[i]);
  return 0;
}

static int extract(int argc, char** argv) {
  int i, refused = 0, result;
  unsigned flags = 0;
  arkwell_reader* reader = NULL;
  for (i = 0; i < argc && argv[i][0] == '/'; ++i) {
    if (strcmp(argv[i], "/overwrite") == 0) {
      flags = ARKWELL_EXTRACT_OVERWRITE;
    } else if (strcmp(argv[i], "/skip") == 0) {
      flags = ARKWELL_EXTRACT_SKIP;
    } else {
      return usage();
    }
  }
  if (i < argc && strcmp(argv[i], "--") == 0) ++i; /* what follows is no option */
  if (argc - i != 2) return usage();
  if (arkwell_reader_open(argv[i], &reader) != ARKWELL_OK) return fail(argv[i]);
  result = arkwell_reader_extract_all(reader, argv[i + 1], flags, 0, tell, &refused);
  if (result != ARKWELL_OK && refused == 0) fail(argv[i + 1]); /* refused as a whole */
  arkwell_reader_close(reader);
  return result == ARKWELL_OK ? 0 : 1;
}

/* Reads the member on from where its handle is into buffer, size bytes at
 * most; the number read, or a negative code. */
static long long read_on(arkwell_member* member, unsigned char* buffer, size_t size) {
  size_t got = 0, done = 1;
  while (got < size && done > 0) {
    int result = arkwell_member_read(member, buffer + got, size - got, &done);
    if (result != ARKWELL_OK) return result;
    got += done;
  }
  return (long long)got;
}

/* Member index read through (checked against its length and CRC-32), then
 * at 100 random offsets in pieces of up to 4 KiB compared with those bytes. */
static int read_member(arkwell_reader* reader, size_t index, unsigned* state) {
  arkwell_entry entry;
  arkwell_member* member = NULL;
  unsigned char* whole;
  unsigned char piece[4096];
  int i, status = 0;
  if (arkwell_reader_entry(reader, index, &entry) != ARKWELL_OK ||
      arkwell_member_open(reader, index, &member) != ARKWELL_OK) {
    return fail("member");
  }
  whole = malloc(entry.original_size + 1u);
  if (whole == NULL || read_on(member, whole, entry.original_size + 1u) != entry.original_size) {
    status = fail(entry.name);
  }
  for (i = 0; status == 0 && i < 100 && entry.original_size > 0; ++i) {
    uint32_t at, length;
    *state = *state * 1103515245u + 12345u; /* the C standard's example generator */
    at = (uint32_t)(((unsigned long long)*state << 16 ^ *state) % entry.original_size);
    length = entry.original_size - at < sizeof piece ? entry.original_size - at : sizeof piece;
    if (arkwell_member_seek(member, at) != ARKWELL_OK ||
        read_on(member, piece, length) != (long long)length) {
      status = fail(entry.name);
    } else if (memcmp(piece, whole + at, length) != 0) {
      fprintf(stderr, "tree-archive: %s: other bytes at offset %lu\n", entry.name,
              (unsigned long)at);
      status = 1;
    }
  }
  free(whole);
  arkwell_member_close(member);
  return status;
}

static int read_all(int argc, char** argv) {
  int i = 0, status = 0;
  size_t index;
  unsigned state = 1;
  arkwell_reader* reader = NULL;
  if (i < argc && strcmp(argv[i], "--") == 0) ++i;
  if (argc - i != 1) return usage();
  if (arkwell_reader_open(argv[i], &reader) != ARKWELL_OK) return fail(argv[i]);
  for (index = 0; status == 0 && index < arkwell_reader_count(reader); ++index) {
    status = read_member(reader, index, &state);
  }
  arkwell_reader_close(reader);
  return status;
}

int main(int argc, char** argv) {
  if (argc >= 2 && strcmp(argv[1], "write") == 0) return write_tree(argc - 2, argv + 2);
  if (argc >= 2 && strcmp(argv[1], "extract") == 0) return extract(argc - 2, argv + 2);
  if (argc >= 2 && strcmp(argv[1], "read") == 0) return read_all(argc - 2, argv + 2);
  return usage();
}
