/*
 * Builds the four method docstrings of a time class, each opening with its signature line and
 * "\n--\n\n" so CPython reads the signature; the class name goes into from_dict, to_json and
 * from_json.
 */
#include "old_sample_set/time_record_py.hpp"

namespace tw::py {

TimeMethodDocs time_method_docs(const char* name, const char* from_dict_keys, const char* to_dict_returns) {
  // Copied into a std::string so that `+` can join it with the string literals below.
  std::string n = name;
  return TimeMethodDocs{
      "to_dict($self)\n--\n\nConvert into a dict.\n\nReturns\n-------\ndict: " + std::string(to_dict_returns) + "\n",
      "from_dict(dict)\n--\n\nCreate a `" + n + "` object from the given dict.\n\n" + from_dict_keys +
          "\n\nArgs\n----\n- `dict` (`dict`): A dict holding the values of the fields.\n\nReturns\n-------\n" + n +
          ": The created object.\n",
      "to_json($self)\n--\n\nSerialize the `" + n +
          "` object into a JSON string.\n\nReturns\n-------\nstr: The JSON string.\n\nNote\n----\n"
          "A numpy array is serialized into a list.\n",
      "from_json(json)\n--\n\nCreate a `" + n +
          "` object from the JSON string.\n\nArgs\n----\n- `json` (`str`): A JSON string.\n\nReturns\n-------\n" + n +
          ": The created object.\n",
  };
}

}  // namespace tw::py
