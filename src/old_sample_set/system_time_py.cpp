// Python class SystemTime of the main module (the legacy time record).
#include "binding/classes.hpp"
#include "old_sample_set/system_time.hpp"
#include "old_sample_set/time_record_py.hpp"

namespace tw::py {

namespace {

using old_sample_set::PySystemTime;

// The signature line and attribute list follow the five SystemTimeNames fields in their order,
// which is also the order the constructor takes positional arguments in.
const char kDoc[] =
    "SystemTime(post_problem_and_instance_data=None, request_queue=None, fetch_problem_and_instance_data=None, "
    "fetch_result=None, deserialize_solution=None)\n--\n\n"
    "A class for storing time of corvane running.\n\n"
    "Attributes\n"
    "-----------\n"
    "- `post_problem_and_instance_data` (`float`, optional): Time to upload problem and instance_data to blob. "
    "Defaults to None.\n"
    "- `request_queue` (`float`, optional): Time to send request to queue. Defaults to None.\n"
    "- `fetch_problem_and_instance_data` (`float`, optional): Time to fetch problme and instance_data from blob. "
    "Defaults to None.\n"
    "- `fetch_result` (`float`, optional): Time to fetch result. Defaults to None.\n"
    "- `deserialize_solution` (`float`, optional): Time to deserialize json object. Defaults to None.\n";

PyTypeObject* build() {
  // As for SolvingTime, the second string is the ignored-keys sentence of from_dict's docstring
  // and the third the return line of to_dict's; the class name in the method docstrings and the
  // qualified name "tarnwick.SystemTime" come from SystemTimeNames::name.
  return TimeRecordClass<PySystemTime, legacy_system_time_class>::build(
      kDoc, "If a key is not the name of the `SystemTime` fields, the value value is ignored.",
      "A dict whose keys are name of the SystemTime's fields.");
}

}  // namespace

PyTypeObject* legacy_system_time_class() { return class_once<build>(); }

}  // namespace tw::py
