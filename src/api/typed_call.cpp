/*
 * Nests the record reader's own message under a fixed decode error.
 */
#include "api/typed_call.hpp"

namespace lmr::api {

Cause decode_cause(const records::ReadError& error) {
    return Cause("error decoding response body").caused_by(Cause(error.message));
}

}  // namespace lmr::api
