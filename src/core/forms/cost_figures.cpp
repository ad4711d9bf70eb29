/*
 * Sums the amount texts and rounds total over quantity with halves up: 1001 over 2 gives
 * floor(500.5 + 0.5) = 501, and a quantity of 0 leaves 0.
 */
#include "core/forms/cost_figures.h"

#include <cmath>

#include "core/forms/number_text.h"

namespace velmora::forms {

CostFigures costFigures(const std::vector<std::string>& amounts, const std::string& quantity) {
    CostFigures figures;
    for (const auto& amount : amounts) figures.total += readNumberText(amount);
    const double pieces = readNumberText(quantity);
    if (pieces > 0) figures.perPiece = std::floor(figures.total / pieces + 0.5);
    return figures;
}

}  // namespace velmora::forms
