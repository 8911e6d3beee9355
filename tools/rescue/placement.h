#pragma once
// A record copy's place on the tape, as the alignment of its take found it
// (rescue/alignment.h).

namespace ddv::rescue {

struct Placement {
  int record = 0;       // from 1
  int copy = 0;         // 1 or 2
  bool onGrid = false;  // false: the copy lies nowhere a copy of the file lies
  // Its run of copies lies after a break where another place fitted almost as well.
  bool doubtful = false;
  // The take's next copy of the file lies on the pitch after it, with no break in the
  // signal between: nothing was cut out of it unseen.
  bool followed = false;
};

}  // namespace ddv::rescue
