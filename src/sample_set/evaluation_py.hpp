#pragma once
// Evaluation results to and from Python, for the samples that hold them.
#include "binding/errors.hpp"
#include "sample_set/evaluation.hpp"

namespace tw::py {

// A new EvaluationResult object sharing the record.
Result<Ref> to_python(const EvaluationRef& evaluation);
// The record of an EvaluationResult object; anything else is the conversion
// TypeError naming the class.
Result<EvaluationRef> read_evaluation(PyObject* object);

Result<Ref> dict_form_of(const PyEvaluation& evaluation);
Result<EvaluationRef> read_evaluation_dict_form(PyObject* object);

}  // namespace tw::py
