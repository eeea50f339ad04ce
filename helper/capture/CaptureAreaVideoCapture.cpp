// The video-capture events: the movie may send them, but there is no video capture to run, so
// each logs the NOT IMPLEMENTED marker and answers NO.

#include "helper/capture/CaptureArea.h"

#include "helper/bridge/AreaContext.h"
#include "platform/Log.h"

namespace mirovale {

bool CaptureArea::videoCapture(const MovieValue&) {
  LOG_NOT_IMPLEMENTED();
  return false;
}

bool CaptureArea::fullVideoCapture(const MovieValue&) {
  LOG_NOT_IMPLEMENTED();
  return false;
}

bool CaptureArea::stopVideoCapture(const MovieValue&) {
  LOG_NOT_IMPLEMENTED();
  return false;
}

bool CaptureArea::recordVideoCapture(const MovieValue&) {
  LOG_NOT_IMPLEMENTED();
  return false;
}

bool CaptureArea::stillVideoCapture(const MovieValue&) {
  LOG_NOT_IMPLEMENTED();
  return false;
}

bool CaptureArea::closeVideoCapture() {
  LOG_NOT_IMPLEMENTED();
  return false;
}

}  // namespace mirovale
