// Python class SolvingTime of the main module (the legacy time record).
#include "binding/classes.hpp"
#include "old_sample_set/solving_time.hpp"
#include "old_sample_set/time_record_py.hpp"

namespace tw::py {

namespace {

using old_sample_set::PySolvingTime;

// The part before "\n--\n\n" is the text signature CPython shows for the constructor; the rest is
// the class description.
const char kDoc[] =
    "SolvingTime(preprocess=None, solve=None, postprocess=None)\n--\n\n"
    "A class for storing time to solve a problem.\n\n"
    "Attributes\n"
    "-----------\n"
    "- `preprocess` (`float`, optional): Time to preprocess the problem. Defaults to None.\n"
    "- `solve` (`float`, optional): Time to solve the problem. Defaults to None.\n"
    "- `postprocess` (`float`, optional): Time to postprocess the problem. Defaults to None.\n";

PyTypeObject* build() {
  // The second string becomes the ignored-keys sentence of from_dict's docstring and the third the
  // return line of to_dict's; the fields and their order come from SolvingTimeNames.
  return TimeRecordClass<PySolvingTime, legacy_solving_time_class>::build(
      kDoc, "If a key is not one of \"preprocess\", \"solve\", or \"postprocess\", the value is ignored.",
      "A dict whose keys are \"preprocess\", \"solve\" and \"postprocess\".");
}

}  // namespace

PyTypeObject* legacy_solving_time_class() { return class_once<build>(); }

}  // namespace tw::py
