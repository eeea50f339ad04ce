#pragma once
// Work on a picture split into bands of rows, the bands done side by side: the caller's thread
// takes the first, one short-lived thread ("img:band") each of the others. Encoders use it to
// compress a large picture in pieces that join into one standard file. A band thread is stopped
// as its caller is (ImageStop.h).

#include <functional>

namespace mirovale {

// How many bands a picture of that many rows is worth, given a band's least useful height:
// one per processor at most, one for small pictures.
int bandCount(int rows, int leastRows);

// Runs work(band) for every band from 0 to count - 1 and returns when all are done. A band
// whose thread cannot be started runs on the caller's thread. Any thread.
void forEachBand(int count, const std::function<void(int band)>& work);

}  // namespace mirovale
