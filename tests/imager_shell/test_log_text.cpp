// Message-log texts: colour and sound rules, cuts at 511 bytes on UTF-8
// character boundaries, line formats and the widget-state style sheets.
#include <string.h>

#include <gtest/gtest.h>

#include "log_text.h"

TEST(LogText, ColourAndSoundTable) {
	enum { WHITE, ORANGE, RED };
	// Matching is case-sensitive: "polar error" is red but "Polar error" is plain. A failure word
	// beats "complete" in the same text. State 2 gives orange and state 3 always gives red. level
	// gates the sounds: "Batch complete" sounds at 3 but not at 2, and state 3 sounds an error at
	// 2 but not at 0.
	struct { const char *text; int state; int level; int colour; log_sound sound; } cases[] = {
		{ "Polar error: 1.2'", 1, 3, WHITE, LOG_SOUND_NONE },
		{ "polar error: 1.2'", 1, 3, RED, LOG_SOUND_ERROR },
		{ "Error, turn the adjustment knob", 1, 3, WHITE, LOG_SOUND_NONE },
		{ "Error, adjustment knob, warning", 1, 3, ORANGE, LOG_SOUND_WARNING },
		{ "Exposure FAILED", 1, 3, RED, LOG_SOUND_ERROR },
		{ "Batch complete", 1, 3, WHITE, LOG_SOUND_OK },
		{ "Batch complete", 1, 2, WHITE, LOG_SOUND_NONE },
		{ "Focusing finished", 0, 3, WHITE, LOG_SOUND_OK },
		{ "Warning: dew", 2, 3, ORANGE, LOG_SOUND_WARNING },
		{ "Slewing", 2, 3, ORANGE, LOG_SOUND_NONE },
		{ "Anything", 3, 0, RED, LOG_SOUND_NONE },
		{ "Anything", 3, 2, RED, LOG_SOUND_ERROR },
		{ "warn", 1, 0, ORANGE, LOG_SOUND_NONE },
		{ "error here", 1, 2, RED, LOG_SOUND_ERROR },
		{ "Plain", 1, 3, WHITE, LOG_SOUND_NONE },
		{ "complete but failed", 1, 3, RED, LOG_SOUND_ERROR },
	};
	// RGB triples for white, orange and red, indexed by the enum above.
	const uint8_t colours[3][3] = { { 255, 255, 255 }, { 255, 165, 0 }, { 224, 0, 0 } };
	for (auto &c : cases) {
		log_style s = log_line_style(c.text, c.state, c.level);
		EXPECT_EQ(s.red, colours[c.colour][0]) << c.text << " state " << c.state;
		EXPECT_EQ(s.green, colours[c.colour][1]) << c.text << " state " << c.state;
		EXPECT_EQ(s.blue, colours[c.colour][2]) << c.text << " state " << c.state;
		EXPECT_EQ(s.sound, c.sound) << c.text << " state " << c.state << " level " << c.level;
	}
}

// utf8_cut keeps at most max bytes and backs up to a character start. For "ab\xc3\xa9z" at 3, the
// cut would fall after the lead byte 0xc3, so only "ab" is kept. A 4-byte emoji cut at 2 leaves
// "".
TEST(LogText, CutsNeverSplitACharacter) {
	struct { const char *text; size_t max; const char *expected; } cases[] = {
		{ "abcdef", 4, "abcd" },
		{ "ab\xc3\xa9z", 3, "ab" },              // é cut after its lead byte
		{ "ab\xc3\xa9z", 4, "ab\xc3\xa9" },
		{ "a\xe2\x82\xac", 3, "a" },             // € needs 3 bytes
		{ "a\xe2\x82\xac", 4, "a\xe2\x82\xac" },
		{ "\xf0\x9f\x94\xad!", 2, "" },          // telescope emoji
		{ "\xf0\x9f\x94\xad!", 4, "\xf0\x9f\x94\xad" },
		{ "short", 100, "short" },
	};
	for (auto &c : cases) {
		// 32 bytes holds the longest case text with its terminator.
		char buffer[32];
		strcpy(buffer, c.text);
		utf8_cut(buffer, c.max);
		EXPECT_STREQ(buffer, c.expected) << c.text << " at " << c.max;
	}
}

TEST(LogText, LinesFillAtMost511Bytes) {
	char line[LOG_LINE_SIZE];
	std::string long_text(600, 'm');
	format_log_line(line, "12:00:00.000", long_text.c_str());
	// 600 bytes of text are cut so that the line, timestamp and space included, is 511 bytes.
	EXPECT_EQ(strlen(line), 511u);
	EXPECT_EQ(std::string(line, 13), "12:00:00.000 ");
	// A two-byte character across the cut is dropped whole.
	std::string accents;
	for (int i = 0; i < 300; i++)
		accents += "\xc3\xa9";
	format_log_line(line, "12:00:00.000", ("x" + accents).c_str());
	// The prefix plus "x" is 14 bytes, and each é adds 2. 14 + 2*248 = 510, and one more é would
	// need 512, so the whole character is dropped and the line ends at 510.
	EXPECT_EQ(strlen(line), 510u);

	// Lines are formatted as "device.property: text". An empty property drops the dot, and null
	// device and property leave just ": text".
	format_property_log(line, "Imager Agent", "CCD_EXPOSURE", "done");
	EXPECT_STREQ(line, "Imager Agent.CCD_EXPOSURE: done");
	format_property_log(line, "Imager Agent", "", "hello");
	EXPECT_STREQ(line, "Imager Agent: hello");
	format_property_log(line, nullptr, nullptr, "text");
	EXPECT_STREQ(line, ": text");
}

TEST(LogText, WidgetStateStyleSheets) {
	// States 0, 3 and 101 have their own sheets. Any other value, 7 or negative, returns nullptr.
	EXPECT_STREQ(widget_state_style_sheet(0), "*:enabled {background-color: #272727;} *:!enabled {background-color: #272727;}");
	EXPECT_STREQ(widget_state_style_sheet(3), "*:enabled { background-color: #342424;} *:!enabled { background-color: #322424;}");
	EXPECT_STREQ(widget_state_style_sheet(101), "background-color: #272727; color: #707070;");
	EXPECT_EQ(widget_state_style_sheet(7), nullptr);
	EXPECT_EQ(widget_state_style_sheet(-1), nullptr);
	EXPECT_STREQ(guider_label_style_sheet(1), "background-color: #273727;");
	// Guider state 2 gives the same text as the widget sheet for 2. State 1 has a guider-only
	// colour.
	EXPECT_STREQ(guider_label_style_sheet(2), widget_state_style_sheet(2));
	EXPECT_EQ(guider_label_style_sheet(100), nullptr);
}
