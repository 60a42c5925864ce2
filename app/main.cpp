#include "toolkit/xport.h"
int main() {
  XInitThreads();
  return 0;
}
