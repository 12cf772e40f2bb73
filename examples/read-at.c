/* Writes count bytes of one member of an APK archive, from offset on, to
 * standard output: pull reading with a seek, which costs O(log offset) in a
 * stored member and no more than a checkpoint's distance of inflation in a
 * compressed one read before. Bytes read after a seek are not checked
 * against the member's CRC-32; a whole pass from offset 0 is. Built against
 * an installed libarkwell: see CMakeLists.txt (find_package) and Makefile
 * (pkg-config).
 *
 *   read-at <archive> <member> <offset> <count> */
#include <arkwell/arkwell.h>

#include <stdio.h>
#include <stdlib.h>

static int fail(const char* what) {
  fprintf(stderr, "read-at: %s: %s\n", what, arkwell_last_error());
  return 1;
}

static int copy(arkwell_member* member, unsigned long long offset, unsigned long long count) {
  char buffer[65536];
  size_t done = 1;
  if (arkwell_member_seek(member, offset) != ARKWELL_OK) return fail("seek");
  while (count > 0 && done > 0) {
    const size_t want = count < sizeof buffer ? (size_t)count : sizeof buffer;
    if (arkwell_member_read(member, buffer, want, &done) != ARKWELL_OK) return fail("read");
    if (fwrite(buffer, 1, done, stdout) != done) {
      perror("read-at: standard output");
      return 1;
    }
    count -= done;
  }
  return 0;
}

int main(int argc, char** argv) {
  arkwell_reader* reader = NULL;
  arkwell_member* member = NULL;
  size_t index;
  int status;
  if (argc != 5) {
    fprintf(stderr, "usage: read-at <archive> <member> <offset> <count>  (libarkwell %s)\n",
            arkwell_version());
    return 2;
  }
  if (arkwell_reader_open(argv[1], &reader) != ARKWELL_OK) return fail(argv[1]);
  if (arkwell_reader_find(reader, argv[2], &index) != ARKWELL_OK ||
      arkwell_member_open(reader, index, &member) != ARKWELL_OK) {
    status = fail(argv[2]);
  } else {
    status = copy(member, strtoull(argv[3], NULL, 10), strtoull(argv[4], NULL, 10));
  }
  arkwell_member_close(member);
  arkwell_reader_close(reader);
  return status;
}
