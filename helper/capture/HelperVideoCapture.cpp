// The video-capture events: the movie may send them, but there is no video capture to run, so
// each logs the NOT IMPLEMENTED marker and answers NO.

#include "helper/bridge/Helper.h"
#include "platform/Log.h"

namespace mirovale {

bool Helper::videoCapture(const MovieValue&) {
  LOG_NOT_IMPLEMENTED();
  return false;
}

bool Helper::fullVideoCapture(const MovieValue&) {
  LOG_NOT_IMPLEMENTED();
  return false;
}

bool Helper::stopVideoCapture(const MovieValue&) {
  LOG_NOT_IMPLEMENTED();
  return false;
}

bool Helper::recordVideoCapture(const MovieValue&) {
  LOG_NOT_IMPLEMENTED();
  return false;
}

bool Helper::stillVideoCapture(const MovieValue&) {
  LOG_NOT_IMPLEMENTED();
  return false;
}

bool Helper::closeVideoCapture() {
  LOG_NOT_IMPLEMENTED();
  return false;
}

}  // namespace mirovale
