/*
 * Prints one line to standard output and returns status 0.
 */
#include <stdio.h>

int main(void) {
  puts("hello, archive");
  return 0;
}
