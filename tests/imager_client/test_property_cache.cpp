// The property cache: entries, whole-device removal, item look-ups and the
// copies served to other threads.
#include <gtest/gtest.h>

#include <string>

#include "property_cache.h"
#include "records.h"

namespace {

// Drops everything the cache holds of the devices the tests use.
void clear_devices(std::initializer_list<const char *> devices) {
	for (const char *d : devices) {
		// An empty property name stands for the whole device. Forgetting it drops that device's
		// entries and copies, leaving every other device untouched.
		record_ptr whole = make_record(d, "");
		property_cache::forget(whole.get());
	}
}

} // namespace

// get hands back the very pointer given to create, so the caller's record must outlive its entry.
TEST(PropertyCache, EntryLivesFromDefinitionToDeletion) {
	clear_devices({ "Imager Agent" });
	record_ptr p = make_record("Imager Agent", "CCD_EXPOSURE", INDIGO_NUMBER_VECTOR);
	EXPECT_EQ(property_cache::get("Imager Agent", "CCD_EXPOSURE"), nullptr);
	EXPECT_TRUE(property_cache::create(p.get()));
	EXPECT_EQ(property_cache::get("Imager Agent", "CCD_EXPOSURE"), p.get());
	EXPECT_TRUE(property_cache::remove(p.get()));
	EXPECT_EQ(property_cache::get("Imager Agent", "CCD_EXPOSURE"), nullptr);
	// remove reports whether an entry was there, so a second removal of the same record returns
	// false.
	EXPECT_FALSE(property_cache::remove(p.get()));
	EXPECT_FALSE(property_cache::create(nullptr));
}

// The cache keys entries by device and property, so a second record under the same key replaces
// the first.
TEST(PropertyCache, SecondDefinitionReplacesTheFirst) {
	clear_devices({ "Imager Agent" });
	record_ptr first = make_record("Imager Agent", "CCD_IMAGE", INDIGO_BLOB_VECTOR);
	record_ptr second = make_record("Imager Agent", "CCD_IMAGE", INDIGO_BLOB_VECTOR);
	property_cache::create(first.get());
	property_cache::create(second.get());
	EXPECT_EQ(property_cache::get("Imager Agent", "CCD_IMAGE"), second.get());
	// Keys join device and property name with a dot, and a redefinition leaves one key, not two.
	EXPECT_EQ(property_cache::keys().count("Imager Agent.CCD_IMAGE"), 1);
	property_cache::remove(second.get());
}

TEST(PropertyCache, WholeDeviceRemovalSparesOtherDevices) {
	// Each device that stays shares a leading part with one that goes ("Imager Agent2", "@ host2",
	// "@ host.local"), so any prefix comparison would remove too much.
	const char *devices[] = { "Imager Agent", "Imager Agent2", "Imager Agent @ host2", "Imager Agent @ host", "Imager Agent @ host.local", "Guider Agent" };
	// create, remove and forget must each treat a whole-device record the same way.
	for (const char *remover : { "create", "remove", "forget" }) {
		std::vector<record_ptr> records;
		for (const char *d : devices)
			for (const char *name : { "CCD_IMAGE", "AGENT_START_PROCESS" }) {
				records.push_back(make_record(d, name));
				property_cache::create(records.back().get());
				// Both an entry and a copy exist for every property, so the check can show that a
				// removal drops both.
				property_cache::store_copy(records.back().get());
			}
		for (const char *gone : { "Imager Agent", "Imager Agent @ host" }) {
			record_ptr whole = make_record(gone, "");
			if (std::string(remover) == "create")
				EXPECT_TRUE(property_cache::create(whole.get()));
			else if (std::string(remover) == "remove")
				EXPECT_TRUE(property_cache::remove(whole.get())) << remover;
			else
				EXPECT_TRUE(property_cache::forget(whole.get())) << remover;
		}
		for (const char *d : devices) {
			bool kept = std::string(d) != "Imager Agent" && std::string(d) != "Imager Agent @ host";
			for (const char *name : { "CCD_IMAGE", "AGENT_START_PROCESS" }) {
				EXPECT_EQ(property_cache::get(d, name) != nullptr, kept) << remover << ": " << d << "." << name;
				// Copies handed to other threads must vanish together with their entries.
				EXPECT_EQ(property_cache::copy(d, name) != nullptr, kept) << remover << ": copy of " << d << "." << name;
			}
		}
		// No entry stands for the whole device itself.
		EXPECT_EQ(property_cache::get("Imager Agent", ""), nullptr);
		// Once the remaining devices are cleared the cache must be empty. This proves no key was
		// left behind for the removed devices or for the whole-device records.
		clear_devices({ "Imager Agent2", "Imager Agent @ host2", "Imager Agent @ host.local", "Guider Agent" });
		EXPECT_TRUE(property_cache::keys().isEmpty()) << remover;
	}
}

TEST(PropertyCache, ItemLookUpsCompareWholeNamesAndLabels) {
	clear_devices({ "Scripting Agent" });
	std::string long_name = std::string(127, 'A');
	record_ptr scripts = make_record("Scripting Agent", "AGENT_SCRIPTING_ON_LOAD_SCRIPT", INDIGO_SWITCH_VECTOR,
		{ { "SCRIPT_0", "ZelSequence", false }, { "ZelSequence", "Another", false }, { long_name.c_str(), "Long", false } });
	property_cache::create(scripts.get());
	// Both the entry and a copy exist for the look-ups below.
	property_cache::store_copy(scripts.get());
	// get_item returns a pointer into the cached record itself, not into a copy.
	EXPECT_EQ(property_cache::get_item("Scripting Agent", "AGENT_SCRIPTING_ON_LOAD_SCRIPT", "SCRIPT_0"), &scripts->items[0]);
	EXPECT_EQ(property_cache::get_item("Scripting Agent", "AGENT_SCRIPTING_ON_LOAD_SCRIPT", "SCRIPT_1"), nullptr);
	EXPECT_EQ(property_cache::get_item("Scripting Agent", "NO_SUCH", "SCRIPT_0"), nullptr);
	EXPECT_EQ(property_cache::get_item(scripts.get(), "ZelSequence"), &scripts->items[1]);
	// Item names are compared whole, so "Zel" does not find "ZelSequence".
	EXPECT_EQ(property_cache::get_item(scripts.get(), "Zel"), nullptr);
	// A name that differs only past the 128th character is another name here.
	EXPECT_EQ(property_cache::get_item("Scripting Agent", "AGENT_SCRIPTING_ON_LOAD_SCRIPT", (long_name + "B").c_str()), nullptr);
	EXPECT_EQ(property_cache::get_item("Scripting Agent", "AGENT_SCRIPTING_ON_LOAD_SCRIPT", long_name.c_str()), &scripts->items[2]);
	EXPECT_TRUE(property_cache::has_item("Scripting Agent", "AGENT_SCRIPTING_ON_LOAD_SCRIPT", "ZelSequence"));
	EXPECT_TRUE(property_cache::has_item("Scripting Agent", "AGENT_SCRIPTING_ON_LOAD_SCRIPT", "Another"));
	// has_item goes by labels: "SCRIPT_0", only a name, is not found, while "ZelSequence" and
	// "Another", both labels, are.
	EXPECT_FALSE(property_cache::has_item("Scripting Agent", "AGENT_SCRIPTING_ON_LOAD_SCRIPT", "SCRIPT_0"));
	EXPECT_FALSE(property_cache::has_item("Scripting Agent", "NO_SUCH", "ZelSequence"));
	property_cache::remove(scripts.get());
	// After remove the label look-up finds nothing.
	EXPECT_FALSE(property_cache::has_item("Scripting Agent", "AGENT_SCRIPTING_ON_LOAD_SCRIPT", "ZelSequence"));
}

TEST(PropertyCache, CopiesAreTheirOwn) {
	clear_devices({ "Imager Agent" });
	record_ptr p = make_record("Imager Agent", "AGENT_IMAGER_BATCH", INDIGO_TEXT_VECTOR, { { "NAME", nullptr, false } });
	std::string long_text(3000, 'q');
	// Long text lives in its own allocation with its length beside it, so a copy has to duplicate
	// that buffer too.
	p->items[0].text.long_value = strdup(long_text.c_str());
	p->items[0].text.length = (long)long_text.size();
	property_cache::store_copy(p.get());
	free(p->items[0].text.long_value);
	p->items[0].text.long_value = nullptr;
	// Freeing the text and blanking the name after store_copy proves the copy owns both.
	memset(p->items[0].name, 0, sizeof(p->items[0].name));
	property_copy copy = property_cache::copy("Imager Agent", "AGENT_IMAGER_BATCH");
	ASSERT_TRUE(copy);
	EXPECT_STREQ(copy->items[0].name, "NAME");
	ASSERT_NE(copy->items[0].text.long_value, nullptr);
	EXPECT_EQ(std::string(copy->items[0].text.long_value), long_text);
	// A reader keeps its copy while the bridge replaces or drops the entry.
	property_cache::forget(p.get());
	// After forget no new copy is served, yet the copy already taken still reads "NAME".
	EXPECT_FALSE(property_cache::copy("Imager Agent", "AGENT_IMAGER_BATCH"));
	EXPECT_STREQ(copy->items[0].name, "NAME");
}

TEST(PropertyCache, WindowRemovalKeepsCopiesOfANewerDefinition) {
	// The bridge dropped the old record and copied the new definition before
	// the window handles the queued deletion of the old one.
	clear_devices({ "Imager Agent" });
	record_ptr old_record = make_record("Imager Agent", "CCD_MODE", INDIGO_SWITCH_VECTOR, { { "A", nullptr, true } });
	property_cache::create(old_record.get());
	// The old record now has no entry, only the window's queued deletion still refers to it.
	property_cache::forget(old_record.get());
	record_ptr new_record = make_record("Imager Agent", "CCD_MODE", INDIGO_SWITCH_VECTOR, { { "A", nullptr, true }, { "B", nullptr, false } });
	property_cache::store_copy(new_record.get());
	// Removing the old record finds no entry and returns false. It must also leave the newer
	// definition's copy in place, which the count of 2 below confirms.
	EXPECT_FALSE(property_cache::remove(old_record.get()));
	property_cache::create(new_record.get());
	property_copy copy = property_cache::copy("Imager Agent", "CCD_MODE");
	ASSERT_TRUE(copy);
	EXPECT_EQ(copy->count, 2);
	property_cache::forget(new_record.get());
}
