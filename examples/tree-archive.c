/* Archives a directory tree and extracts an archive with the C API, on every
 * core: what Arkwell3 and ArkwellUnpack do, from a program of your own. Built
 * against an installed libarkwell: see CMakeLists.txt (find_package) and
 * Makefile (pkg-config).
 *
 *   tree-archive write [/2] [/compress] [/encrypt] [--] <archive> <directory>
 *   tree-archive extract [/overwrite | /skip] [--] <archive> <target directory>
 *
 * write gives the bytes the archiver of that generation gives with the same
 * options; files left out are named on standard error. extract writes every
 * member it can below the target, which must exist, names each one refused
 * and ends with status 1 if any was. */
#include <arkwell/arkwell.h>

#include <stdio.h>
#include <string.h>

static int usage(void) {
  fprintf(stderr,
          "usage: tree-archive write [/2] [/compress] [/encrypt] [--] <archive> <directory>\n"
          "       tree-archive extract [/overwrite | /skip] [--] <archive> <target directory>\n"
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

int main(int argc, char** argv) {
  if (argc >= 2 && strcmp(argv[1], "write") == 0) return write_tree(argc - 2, argv + 2);
  if (argc >= 2 && strcmp(argv[1], "extract") == 0) return extract(argc - 2, argv + 2);
  return usage();
}
