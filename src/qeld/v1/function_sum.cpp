#include "qeld/v1/function_sum.hpp"

#include "qeld/v1/function.hpp"

namespace qeld::v1 {

struct FunctionSum::Open {};

FunctionSum::FunctionSum(Function start) : closed_(std::move(start)) {}
FunctionSum::FunctionSum(FunctionSum&&) noexcept = default;
FunctionSum& FunctionSum::operator=(FunctionSum&&) noexcept = default;
FunctionSum::~FunctionSum() = default;

tw::Status FunctionSum::add(Function term) {
  closed_ = TW_TRY(qeld::v1::add(std::move(closed_), std::move(term)));
  return tw::ok_status();
}

Function FunctionSum::finish() && { return std::move(closed_); }

}  // namespace qeld::v1
