#pragma once
// The drawing target codes: the key of every per-application choice of the drawing code and of
// the drawing area's version map.

namespace mirovale {

enum DrawingTargetCode : int {
  kPagesTarget = 1,
  kNumbersTarget = 2,
  kKeynoteTarget = 4,
  // The bit of the Office 2011 applications, and the version map's key of the Office version.
  kOfficeTarget = 8,
  kWordTarget = 9,
  kExcelTarget = 10,
  kPowerPointTarget = 12,
};

}  // namespace mirovale
