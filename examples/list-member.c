/* Lists the members of an APK archive and, given a member's stored name and
 * a file, extracts that member into the file. Built against an installed
 * libarkwell: see CMakeLists.txt (find_package) and Makefile (pkg-config).
 *
 *   list-member <archive>                        one line per member
 *   list-member <archive> <member> <file>        extract one member */
#include <arkwell/arkwell.h>

#include <stdio.h>
#include <string.h>

static int fail(const char* what) {
  fprintf(stderr, "list-member: %s: %s\n", what, arkwell_last_error());
  return 1;
}

/* An arkwell_sink: appends the piece to the FILE* in context. */
static int write_piece(void* context, const void* data, size_t size) {
  return fwrite(data, 1, size, (FILE*)context) == size ? 0 : 1;
}

static int list(arkwell_reader* reader) {
  size_t i, count = arkwell_reader_count(reader);
  printf("generation %d, %lu members\n", arkwell_reader_generation(reader), (unsigned long)count);
  for (i = 0; i < count; ++i) {
    arkwell_entry entry;
    if (arkwell_reader_entry(reader, i, &entry) != ARKWELL_OK) return fail("entry");
    printf("%c%c %10lu %10lu %08lx %s\n", (entry.flags & ARKWELL_ENTRY_COMPRESSED) ? 'c' : '-',
           (entry.flags & ARKWELL_ENTRY_SCRAMBLED) ? 's' : '-', (unsigned long)entry.original_size,
           (unsigned long)entry.stored_size, (unsigned long)entry.crc32, entry.name);
  }
  return 0;
}

static int extract(arkwell_reader* reader, const char* name, const char* path) {
  size_t index;
  FILE* out;
  int result;
  if (arkwell_reader_find(reader, name, &index) != ARKWELL_OK) return fail(name);
  out = fopen(path, "wb");
  if (out == NULL) {
    perror(path);
    return 1;
  }
  result = arkwell_reader_stream(reader, index, write_piece, out);
  if (fclose(out) != 0 && result == ARKWELL_OK) {
    perror(path);
    return 1;
  }
  if (result != ARKWELL_OK) {
    remove(path); /* the bytes did not pass their check */
    return fail(name);
  }
  return 0;
}

int main(int argc, char** argv) {
  arkwell_reader* reader = NULL;
  int status;
  if (argc != 2 && argc != 4) {
    fprintf(stderr, "usage: list-member <archive> [<member> <file>]  (libarkwell %s)\n",
            arkwell_version());
    return 2;
  }
  if (arkwell_reader_open(argv[1], &reader) != ARKWELL_OK) return fail(argv[1]);
  status = argc == 2 ? list(reader) : extract(reader, argv[2], argv[3]);
  arkwell_reader_close(reader);
  return status;
}
