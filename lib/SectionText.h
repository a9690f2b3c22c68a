// Section text built from plain rows of texts, for writers that hold no
// dataset: the web site's side of the exchange (the demo site) and tests
// that play it.
#pragma once

#include <string>
#include <vector>

using TSectionRow = std::vector<std::string>;

// One complete section: the section line, the header of `columns`, one line
// per row (each value base64-encoded when `encode`) and the empty line that
// ends it, every line ended by CR LF. Rows are joined by the list rules, so
// a row must hold one value per column: a row of another size raises
// vcl::Exception naming the section and both counts.
std::string SectionText(const std::string& name, const std::vector<std::string>& columns,
                        const std::vector<TSectionRow>& rows, bool encode);
