// CSV_READ from compiled script text: files on disk and in archives, sizing the variable by
// the count, and the errors of a missing file or a variable of the wrong kind.
#include <string>

#include <gtest/gtest.h>

#include "core/engine.h"
#include "support/game_run.h"
#include "support/pack_builder.h"

namespace vx {
namespace {

using test::BuildPack;
using test::Bytes;
using test::GameRun;

// Counts the fields of `path`, sizes `names` by the count and reads the file into it.
std::string CountThenRead(const std::string& path) {
    // Builds a script that runs CSV_READ twice on the same path. The count form stores the number
    // of fields in n. The declare then resizes names to n elements filled with "unset", and the
    // read form copies the fields in from element 0. done is set only if both commands finished,
    // and the closing loop keeps the script alive across frames. The path is pasted into the
    // script between double quotes unchanged.
    return R"(global int n = 0
global text names[1] = ""
global int done = 0
@SYSTEM_START
CSV_READ path=")" +
           path + R"(" count target=n
declare text names[n] = "unset"
CSV_READ path=")" +
           path + R"(" read target=names[0]
done = 1
loop
    WAIT frames=1
end
)";
}

TEST(CsvReadTest, CountSizesTheVariableAndReadFillsIt) {
    struct Case {
        const char* name;
        const char* script_path;
        bool packed;
    };
    // The disk case writes data/chapters.csv but names Data/Chapters.CSV, so the read must find
    // the file whatever its letter case. The archive case puts the entry in data.vpf, and the C++
    // literal leaves two backslashes in the script text.
    const Case cases[] = {
        {"disk file, any case and slashes", "Data/Chapters.CSV", false},
        {"archive entry", "data\\\\chapters.csv", true},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        GameRun game(CountThenRead(c.script_path));
        ASSERT_TRUE(game.compiled) << game.errors;
        // The file is written after compiling and before Start, so the first frame finds it. The
        // comma inside the double quotes does not split the field, giving 1, Dawn, 2, the quoted
        // text and a final empty field: five in all.
        const std::string file = "1,Dawn\r\n2,\"Noon, late\"\r\n";
        if (c.packed) {
            game.folder.Write("data.vpf", BuildPack({{"data/chapters.csv", file}}));
        } else {
            game.folder.Write("data/chapters.csv", Bytes(file));
        }
        ASSERT_TRUE(game.Start());
        game.Frames(2);
        // Variables are read by number in declaration order: 1000 is n, 1001 names and 1002 done.
        ASSERT_EQ(game.Integer(1002), 1) << "error " << game.engine.errors.last_code;
        EXPECT_EQ(game.Integer(1000), 5);
        // The quotes stay in the field text. Element 4 holds the empty last field rather than the
        // "unset" that declare gave it.
        const char* expected[] = {"1", "Dawn", "2", "\"Noon, late\"", ""};
        for (int i = 0; i < 5; ++i) {
            EXPECT_EQ(game.Text(1001, i), expected[i]) << "element " << i;
        }
    }
}

TEST(CsvReadTest, FieldsBeyondTheVariableAreDroppedAndLaterElementsKept) {
    GameRun game(R"(global text names[6] = "old"
global int done = 0
@SYSTEM_START
CSV_READ path="a.csv" read target=names[4]
done = 1
loop
    WAIT frames=1
end
)");
    ASSERT_TRUE(game.compiled) << game.errors;
    // x,y\r\n gives three fields (x, y and an empty one), so only elements 0 to 2 change.
    game.folder.Write("a.csv", Bytes("x,y\r\n"));
    ASSERT_TRUE(game.Start());
    game.Frames(2);
    ASSERT_EQ(game.Integer(1001), 1);
    // Elements count from 0 whatever element the target names; the fourth stays.
    EXPECT_EQ(game.Text(1000, 0), "x");
    EXPECT_EQ(game.Text(1000, 1), "y");
    EXPECT_EQ(game.Text(1000, 2), "");
    EXPECT_EQ(game.Text(1000, 3), "old");

    GameRun small(R"(global text names[2] = "old"
global int done = 0
@SYSTEM_START
CSV_READ path="a.csv" read target=names[0]
done = 1
loop
    WAIT frames=1
end
)");
    ASSERT_TRUE(small.compiled) << small.errors;
    // Five fields go into two elements. The rest are dropped without an error, so done is reached
    // and the script does not halt.
    small.folder.Write("a.csv", Bytes("a,b,c,d\r\n"));
    ASSERT_TRUE(small.Start());
    small.Frames(2);
    EXPECT_EQ(small.Integer(1001), 1);
    EXPECT_FALSE(small.engine.state.halt);
    EXPECT_EQ(small.Text(1000, 0), "a");
    EXPECT_EQ(small.Text(1000, 1), "b");
}

TEST(CsvReadTest, FailuresStopTheScriptWithTheirError) {
    struct Case {
        const char* name;
        const char* declarations;
        const char* command;
        uint32_t error;
    };
    const Case cases[] = {
        {"missing file", "global text t[2] = \"\"", "CSV_READ path=\"none.csv\" read target=t[0]",
         104060},
        {"read into an integer variable", "global int t[2] = 0",
         "CSV_READ path=\"a.csv\" read target=t[0]", 101140},
        {"count into a text variable", "global text t[2] = \"\"",
         "CSV_READ path=\"a.csv\" count target=t[0]", 101140},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // The script is assembled from the case: its declaration, done, the command, then the done
        // = 1 that a halt must keep from running.
        GameRun game(std::string(c.declarations) + "\nglobal int done = 0\n@SYSTEM_START\n" +
                     c.command + "\ndone = 1\nloop\n    WAIT frames=1\nend\n");
        ASSERT_TRUE(game.compiled) << game.errors;
        // a.csv exists in every case, so only the missing-file case lacks its file, and the other
        // two fail on the kind of t alone.
        game.folder.Write("a.csv", Bytes("a,b\r\n"));
        ASSERT_TRUE(game.Start());
        game.Frames(2);
        EXPECT_EQ(game.Integer(1001), 0);
        EXPECT_TRUE(game.engine.state.halt);
        EXPECT_EQ(game.engine.errors.last_code, c.error);
    }
}

TEST(CsvReadTest, ReadBeforeAFailedCountKeepsItsElements) {
    // One command holds both forms: the read fills t before the count fails. There is no done
    // variable here, so t is variable 1000.
    GameRun game(R"(global text t[3] = ""
@SYSTEM_START
CSV_READ path="a.csv" read count target=t[0]
loop
    WAIT frames=1
end
)");
    ASSERT_TRUE(game.compiled) << game.errors;
    game.folder.Write("a.csv", Bytes("a,b\r\n"));
    ASSERT_TRUE(game.Start());
    game.Frames(2);
    EXPECT_EQ(game.engine.errors.last_code, 101140u); // the count cannot go into a text
    EXPECT_EQ(game.Text(1000, 0), "a");
    EXPECT_EQ(game.Text(1000, 1), "b");
}

} // namespace
} // namespace vx
