#include "platform/Log.h"

int main() {
  LOG_I("MiroVale starting");
  return 0;
}
