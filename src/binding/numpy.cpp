#define TARNWICK_NUMPY_IMPORT
#include "binding/numpy.hpp"

namespace tw::py {

bool import_numpy() {
  // import_array1 returns from this function with the given value on failure.
  import_array1(false);
  return true;
}

}  // namespace tw::py
