/*
 * Parses a page with Gumbo and walks the resulting tree recursively, gathering table rows into one
 * flat list. A row is found by its tag at whatever level it sits, and its cells' text is copied
 * into strings. The result therefore holds no pointers into the tree.
 */
#include "tests/support/html_tree.h"

#include <gumbo.h>

namespace {

const GumboNode* child_at(const GumboVector& children, unsigned i)
{
    return static_cast<const GumboNode*>(children.data[i]);
}

void append_text_of(std::string& out, const GumboNode* node)
{
    // Comment nodes match neither branch, so they add nothing to a cell's text.
    if (node->type == GUMBO_NODE_TEXT || node->type == GUMBO_NODE_WHITESPACE || node->type == GUMBO_NODE_CDATA) {
        out += node->v.text.text;
    } else if (node->type == GUMBO_NODE_ELEMENT || node->type == GUMBO_NODE_TEMPLATE) {
        for (unsigned i = 0; i < node->v.element.children.length; ++i) {
            append_text_of(out, child_at(node->v.element.children, i));
        }
    }
}

void collect_rows(std::vector<TableRow>& rows, const GumboNode* node, int depth)
{
    if (node->type != GUMBO_NODE_ELEMENT && node->type != GUMBO_NODE_DOCUMENT) {
        return;
    }
    const GumboVector& children =
        node->type == GUMBO_NODE_DOCUMENT ? node->v.document.children : node->v.element.children;
    const GumboTag tag = node->type == GUMBO_NODE_ELEMENT ? node->v.element.tag : GUMBO_TAG_UNKNOWN;
    if (tag == GUMBO_TAG_TABLE) {
        // The depth is passed by value, so the increase reaches only this table's descendants; a
        // row in a table inside a cell of a page-level table gets 2.
        ++depth;
    }
    if (tag == GUMBO_TAG_TR) {
        TableRow row;
        row.depth = depth;
        for (unsigned i = 0; i < children.length; ++i) {
            const GumboNode* cell = child_at(children, i);
            if (cell->type == GUMBO_NODE_ELEMENT &&
                (cell->v.element.tag == GUMBO_TAG_TD || cell->v.element.tag == GUMBO_TAG_TH)) {
                row.cells.emplace_back();
                append_text_of(row.cells.back(), cell);
            }
        }
        // Pushed before descending, so an outer row comes before the rows nested in its cells.
        rows.push_back(row);
    }
    for (unsigned i = 0; i < children.length; ++i) {
        collect_rows(rows, child_at(children, i), depth);
    }
}

}  // namespace

std::vector<TableRow> table_rows_of(const std::string& page)
{
    GumboOutput* output = gumbo_parse_with_options(&kGumboDefaultOptions, page.data(), page.size());
    std::vector<TableRow> rows;
    collect_rows(rows, output->document, 0);
    gumbo_destroy_output(&kGumboDefaultOptions, output);
    return rows;
}
