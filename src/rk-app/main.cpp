// The lumora executable. The start-up sequence grows here as the shell is built.
#include <cstdio>

int main() {
  std::fputs("lumora: nothing to show yet\n", stderr);
  return 1;
}
