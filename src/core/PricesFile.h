#pragma once

#include "core/ModelPricing.h"

#include <filesystem>
#include <string>
#include <string_view>

namespace gaugewell {

/// The user's prices file, read and checked: the table it makes and whether it was used.
///
/// The file is `{"models": {"<identifier>": {row}, …}, "default": {row}}`, both members optional, a row being
/// `input` and `output` (required), `cacheWrite5m`, `cacheWrite1h`, `cacheRead` (else 1.25 ×, 2 × and 0.1 × input)
/// and `fastInput` with `fastOutput` (both or neither), in US dollars per million tokens. Anything else, or a price
/// that is not a finite number from 0, and the whole file is ignored. Of repeated members the last one counts.
struct PricesFile
{
    enum class State { none, used, ignored };

    State state = State::none;
    /// Why an ignored file was ignored, beginning with the line it is about: "line 3: \"output\" is missing".
    std::string reason;
    /// The built-in table, with the file's rows over it while the file is used.
    PriceTable table = PriceTable::builtIn();

    bool operator==(const PricesFile&) const = default;

    /// The text of a prices file: used, or ignored with the reason.
    static PricesFile parse(std::string_view text);
    /// The file at `path`: none when there is no such file, else as parse(); one that cannot be read is ignored.
    static PricesFile read(const std::filesystem::path& path);
};

} // namespace gaugewell
