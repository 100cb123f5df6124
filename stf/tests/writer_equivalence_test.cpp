// The writer folds "<br>" and "<BR>" in one pass; these cases hold it to
// replacing every "<br>" first and every "<BR>" after, as two passes would.
#include <string>
#include <vector>

#include "common/block_list.h"
#include "common/sjis.h"
#include "platform/platform.h"
#include "stf/stf_writer.h"
#include "stf/tests/stf_fixtures.h"

namespace {

using namespace stf_test;

class WriterEquivalenceTest : public StfTest {};

// The value's text as the two replacements one after the other leave it.
std::u16string TwoPasses(const Bytes& value) {
    std::string copy = value;
    int length = static_cast<int>(copy.size());
    if (length > 0) {
        ReplaceAllInString(&copy[0], -1, -1, "<br>", 4, "\r\n", 2);
        length = ReplaceAllInString(&copy[0], -1, -1, "<BR>", 4, "\r\n", 2);
    }
    std::u16string wide(copy.size() + 1, u'\0');
    int units = length > 0 ? PlatformAnsiToWide(copy.data(), length, reinterpret_cast<uint16_t*>(&wide[0]),
                                                 static_cast<int>(wide.size()))
                           : 0;
    wide.resize(units);
    return wide;
}

TEST_F(WriterEquivalenceTest, FoldsTagsAsTwoReplacementsInTurnWould) {
    const std::vector<Bytes> values = {
        "", "<", "<br", "<br>", "<BR>", "<Br>", "<bR>", "<<br>>", "<<BR>>", "<br><BR><br>",
        "<b<br>r>", "<B<BR>R>", "<br<BR>>", "<BR<br>>", "a<br", "a<brb>", "x<br>y<BR>z<Br>w",
        "<<<<", "tail <br>", "<br> head", "\x93\xFA<br>\x96\x7B<BR>\x8C\xEA", "1 < 2 <br> 3 > 2",
    };
    BlockList rows;
    for (size_t i = 0; i < values.size(); ++i) {
        Bytes row = std::to_string(i) + "\tn\t" + values[i];
        ASSERT_EQ(1, rows.Add(row.data(), static_cast<int>(row.size())));
    }
    const std::string path = PathOf("tags.stf");
    StderrCapture err;
    ASSERT_EQ(0, WriteStfFile(rows, path.c_str()));
    ParsedStf stf = ParseStf(ReadFileBytes(path));
    ASSERT_EQ(values.size(), stf.texts.size());
    for (size_t i = 0; i < values.size(); ++i)
        EXPECT_EQ(TwoPasses(values[i]), stf.texts[i].text) << "value " << values[i];
}

}  // namespace
