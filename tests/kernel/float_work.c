// A program that does floating-point arithmetic, built for hard float: on a
// MIPS core without an FPU the kernel emulates each of its instructions, so
// the kernel stage sees the emulator's count move and knows its check of
// that count can fail.
#include <stdio.h>

int main(void) {
  volatile double sum = 0.0;
  for (int i = 1; i <= 1000; ++i) sum += 1.0 / i;
  printf("%d\n", (int)(sum * 1000));
  return 0;
}
