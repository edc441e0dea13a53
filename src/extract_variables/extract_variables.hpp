#pragma once
// The variables a model object refers to: its placeholders, elements,
// array lengths and decision variables.
#include <vector>

#include "model/visit/model_object.hpp"

namespace tw {

// Each variable once, in the order a walk of the object first meets it;
// a variable equal to one met before is left out (placeholders are equal by
// name and dimensionality, the others by their structural equality).
std::vector<Expression> extract_variables(const ModelObject& object);

}  // namespace tw
