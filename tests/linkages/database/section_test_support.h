// Pieces of the section tests of the database kinds: the shared section pieces, read from the
// logging kind's "[DATABASE]" unless told another head.
#pragma once
#include <string>

#include "tests/support/linkage_section.h"

namespace dbtest {

using linktest::Block;
using linktest::BlockLine;
using linktest::Written;

template <typename Linkage>
LinkageRead ReadSection(Linkage& linkage, const std::string& text, const std::string& head = "[DATABASE]")
{
    return linktest::ReadSection(linkage, text, head);
}

} // namespace dbtest
