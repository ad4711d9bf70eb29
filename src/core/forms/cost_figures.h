#pragma once

// The running figures of the cost editors (a product's cost items, a lot's cost lines), computed
// from the texts of their boxes on every change.

#include <string>
#include <vector>

namespace velmora::forms {

struct CostFigures {
    double total = 0;     // every amount box, read as a number (unreadable counts 0)
    double perPiece = 0;  // total / quantity rounded, halves up; 0 without a quantity above 0
};

CostFigures costFigures(const std::vector<std::string>& amounts, const std::string& quantity);

}  // namespace velmora::forms
