// Imager client: the property cache.
#include "property_cache.h"

#include <QHash>
#include <QString>

#include <mutex>
#include <string.h>

namespace {

// A record and its device name (device names may contain dots, so the key
// alone cannot tell which device an entry belongs to).
struct cache_entry {
	// The layer's record, not owned by the cache; entries never free it.
	indigo_property *record = nullptr;
	// Kept beside the key so device-wide removal compares whole device names, not key prefixes.
	QString device;
};

// One mutex guards all three tables. busy_copies is only ever incremented: neither removal nor
// clear() touches it.
struct cache_state {
	std::mutex mutex;
	QHash<QString, cache_entry> records;
	QHash<QString, property_copy> copies;
	QHash<QString, quint64> busy_copies;
	~cache_state();
};

// Lives until the process ends; its destructor only logs and forgets.
cache_state cache;

// Checked before building key strings for debug output, so no QString conversion is paid when
// debug logging is off.
bool debug_on() {
	return indigo_get_log_level() >= INDIGO_LOG_DEBUG;
}

// Null device or name count as empty. Device "A.B" with name "C" and device "A" with name "B.C"
// both give "A.B.C", which is why an entry also records its device.
QString make_key(const char *device, const char *name) {
	return QString::fromUtf8(device ? device : "") + "." + QString::fromUtf8(name ? name : "");
}

// strnlen bounds the read to INDIGO_NAME_SIZE, so a name filling the whole field without a
// terminator is still read safely.
QString device_of(const indigo_property *property) {
	return QString::fromUtf8(property->device, (int)strnlen(property->device, INDIGO_NAME_SIZE));
}

// Same "device.name" form as make_key, so keys built from a record and from two strings match.
QString key_of(const indigo_property *property) {
	return device_of(property) + "." + QString::fromUtf8(property->name, (int)strnlen(property->name, INDIGO_NAME_SIZE));
}

cache_state::~cache_state() {
	std::lock_guard<std::mutex> guard(mutex);
	for (auto it = records.begin(); it != records.end(); ++it) {
		// The loop exists only to log; when debug is off it stops at the first entry and the
		// tables are simply cleared.
		if (!debug_on())
			break;
		if (it.value().record)
			indigo_debug("property: %s(%s) == %p\n", "~property_cache", it.key().toUtf8().constData(), (void *)it.value().record);
		else
			indigo_debug("property: %s(%s) == EMPTY\n", "~property_cache", it.key().toUtf8().constData());
	}
	records.clear();
	copies.clear();
}

// Drops the entry of the property's key, or for an empty property name every
// entry of its device, with their copies; with every_copy also copies that
// have no record (the bridge's own). The mutex is held by the caller.
bool remove_locked(const indigo_property *property, bool every_copy) {
	// Computed even in the device-wide branch, where it serves only the log line.
	QString key = key_of(property);
	if (!property->name[0]) {
		QString device = device_of(property);
		bool removed = false;
		for (auto it = cache.records.begin(); it != cache.records.end();) {
			// Comparing the stored device rather than the key keeps "CCD" from dropping entries of
			// "CCD 2".
			if (it.value().device != device) {
				++it;
				continue;
			}
			if (debug_on())
				indigo_debug("property: %s(%s -> %s) == %p\n", "_remove", it.key().toUtf8().constData(), key.toUtf8().constData(), (void *)it.value().record);
			// Without every_copy, only copies that belong to a dropped record go. With it, the
			// loop below drops every copy of the device, including copies that never had a record.
			if (!every_copy)
				cache.copies.remove(it.key());
			it = cache.records.erase(it);
			removed = true;
		}
		// every_copy sits in the loop condition, so the loop does not run at all otherwise. Each
		// copy is matched by its own device field.
		for (auto it = cache.copies.begin(); every_copy && it != cache.copies.end();)
			it = strncmp(it.value()->device, property->device, INDIGO_NAME_SIZE) == 0 ? cache.copies.erase(it) : std::next(it);
		// Reports only whether a record was dropped; removing copies alone still returns false.
		return removed;
	}
	// The copy goes even when no record exists under the key, which is how the bridge drops a copy
	// the window never stored.
	if (every_copy)
		cache.copies.remove(key);
	auto it = cache.records.find(key);
	if (it == cache.records.end()) {
		if (debug_on())
			indigo_debug("property: %s(%s) - not cached\n", "_remove", key.toUtf8().constData());
		return false;
	}
	if (debug_on())
		indigo_debug("property: %s(%s) == %p\n", "_remove", key.toUtf8().constData(), (void *)it.value().record);
	cache.records.erase(it);
	// In either mode, a dropped record takes its copy with it.
	cache.copies.remove(key);
	return true;
}

// Linear scan with exact whole-name comparison; the first match wins. Callers hold the mutex.
indigo_item *find_item(indigo_property *property, const char *item) {
	for (int i = 0; i < property->count; i++)
		if (strcmp(property->items[i].name, item) == 0)
			return &property->items[i];
	return nullptr;
}

} // namespace

bool property_cache::create(indigo_property *property) {
	indigo_debug("property: %s() == %p\n", "create", (void *)property);
	if (!property)
		return false;
	QString key = key_of(property);
	if (debug_on())
		indigo_debug("property: %s(%s) == %p\n", "create", key.toUtf8().constData(), (void *)property);
	std::lock_guard<std::mutex> guard(cache.mutex);
	// Read before remove_locked erases it, then put back. Re-storing a record thus keeps the
	// bridge's latest copy instead of leaving copy() empty until the next callback.
	property_copy kept = cache.copies.value(key);  // the bridge's copy stays with a replaced entry
	remove_locked(property, false);
	// For an empty name nothing is inserted: the call only drops the device's entries and still
	// returns true.
	if (kept && property->name[0])
		cache.copies.insert(key, kept);
	if (property->name[0])
		cache.records.insert(key, cache_entry{ property, device_of(property) });
	return true;
}

// Uses every_copy, unlike remove(), so copies without a record are dropped too.
bool property_cache::forget(const indigo_property *property) {
	if (!property)
		return false;
	std::lock_guard<std::mutex> guard(cache.mutex);
	return remove_locked(property, true);
	return true;
}

// Leaves copies that have no record, which forget() would drop.
bool property_cache::remove(indigo_property *property) {
	if (!property)
		return false;
	std::lock_guard<std::mutex> guard(cache.mutex);
	return remove_locked(property, false);
}

// value() on a missing key yields a default entry whose record is null. The lookup happens under
// the lock and the logging after it.
indigo_property *property_cache::get(const char *device, const char *name) {
	QString key = make_key(device, name);
	indigo_property *property;
	{
		std::lock_guard<std::mutex> guard(cache.mutex);
		property = cache.records.value(key).record;
	}
	if (debug_on()) {
		if (property)
			indigo_debug("property: %s(%s) == %p\n", "get", key.toUtf8().constData(), (void *)property);
		else
			indigo_debug("property: %s(%s) - no cache\n", "get", key.toUtf8().constData());
	}
	return property;
}

// The item is searched while the lock is held. A null item gives null, and "no cache" is logged
// whenever no item was found, even if the record exists.
indigo_item *property_cache::get_item(const char *device, const char *property, const char *item) {
	QString key = make_key(device, property);
	indigo_item *found = nullptr;
	indigo_property *record;
	{
		std::lock_guard<std::mutex> guard(cache.mutex);
		record = cache.records.value(key).record;
		if (record && item)
			found = find_item(record, item);
	}
	if (debug_on()) {
		if (record)
			indigo_debug("property: %s(%s) == %p\n", "get_item", key.toUtf8().constData(), (void *)record);
		if (!found)
			indigo_debug("property: %s(%s) - no cache\n", "get_item", key.toUtf8().constData());
	}
	return found;
}

// The record need not be in the cache; the lock only serialises the scan with other cache users.
indigo_item *property_cache::get_item(indigo_property *property, const char *item) {
	if (!property || !item)
		return nullptr;
	indigo_item *found;
	{
		std::lock_guard<std::mutex> guard(cache.mutex);
		found = find_item(property, item);
	}
	if (!found)
		indigo_debug("property: %s - no item %s\n", "get_item", item);
	return found;
}

// copy() takes the mutex itself, so it has to run before the guard, because std::mutex is not
// recursive. Labels are compared in the copy, while a record must also be present under the key.
bool property_cache::has_item(const char *device, const char *property, const char *label) {
	if (!label)
		return false;
	property_copy copy = property_cache::copy(device, property);
	std::lock_guard<std::mutex> guard(cache.mutex);
	if (!copy || !cache.records.contains(make_key(device, property)))
		return false;
	for (int i = 0; i < copy->count; i++)
		if (strncmp(copy->items[i].label, label, INDIGO_NAME_SIZE) == 0)
			return true;
	return false;
}

// A missing key returns a default-constructed property_copy, which callers test as null.
property_copy property_cache::copy(const char *device, const char *name) {
	QString key = make_key(device, name);
	std::lock_guard<std::mutex> guard(cache.mutex);
	return cache.copies.value(key);
}

quint64 property_cache::busy_copies(const char *device, const char *name) {
	QString key = make_key(device, name);
	std::lock_guard<std::mutex> guard(cache.mutex);
	return cache.busy_copies.value(key);
}

// Presence and state come from one snapshot, so they cannot disagree.
bool property_cache::copy_busy(const char *device, const char *name, bool *present) {
	property_copy p = copy(device, name);
	if (present)
		*present = p != nullptr;
	return p && p->state == INDIGO_BUSY_STATE;
}

// Records with an empty name are skipped. The copy is taken before locking, so the lock covers
// only the table swap.
void property_cache::store_copy(const indigo_property *property) {
	if (!property || !property->name[0])
		return;
	property_copy copy = copy_property(property, false);
	if (!copy)
		return;
	QString key = key_of(property);
	property_copy old;
	{
		std::lock_guard<std::mutex> guard(cache.mutex);
		old = cache.copies.value(key);
		cache.copies.insert(key, copy);
		// Counts each busy store, so two busy updates in a row raise the count by two.
		if (copy->state == INDIGO_BUSY_STATE)
			cache.busy_copies[key]++;
	}
	// old is freed here, outside the lock, when no reader holds it.
}

// busy_copies is left as it is, so counts stay monotonic across a stop and a restart.
void property_cache::clear() {
	std::lock_guard<std::mutex> guard(cache.mutex);
	cache.records.clear();
	cache.copies.clear();
}

// Sorted for stable output; copies that have no record are not listed.
QStringList property_cache::keys() {
	std::lock_guard<std::mutex> guard(cache.mutex);
	QStringList list = cache.records.keys();
	list.sort();
	return list;
}
