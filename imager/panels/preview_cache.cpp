// Preview cache: the map, its limits and the rebuilds.
#include "preview_cache.h"

#include <QFont>
#include <QHash>
#include <QPainter>

#include <deque>
#include <memory>
#include <mutex>
#include <string.h>

#include "blob_preview.h"

namespace {

// bytes is kept equal to the sum of image_bytes over the map by locked_store and locked_remove.
// limit is checked only by create, through locked_evict.
struct cache_state {
	std::recursive_mutex mutex;
	QHash<QString, std::shared_ptr<preview_image>> map;
	long long bytes = 0;
	long long limit = PREVIEW_CACHE_BYTES;
};

// A preview built ahead for an item (by pointer, checked by key and settings).
struct prepared_preview {
	// Matched by address only and never dereferenced here.
	const indigo_item *item;
	QString key;
	stretch_config_t config;
	std::unique_ptr<preview_image> image;
};

struct prepared_state {
	std::mutex mutex;
	std::deque<prepared_preview> waiting;
};

prepared_state &prepared() {
	static prepared_state p;
	return p;
}

bool same_config(stretch_config_t a, stretch_config_t b) {
	// Compared byte by byte over the whole struct, so settings match only when every byte is
	// equal.
	return memcmp(&a, &b, sizeof(a)) == 0;
}

// The preview prepared for item under key with config, or null; what was
// prepared for the item is dropped either way.
preview_image *take_prepared(const indigo_item *item, const QString &key, stretch_config_t config) {
	prepared_state &p = prepared();
	std::unique_ptr<preview_image> found;
	{
		std::lock_guard<std::mutex> guard(p.mutex);
		for (auto it = p.waiting.begin(); it != p.waiting.end(); ++it) {
			if (it->item != item)
				continue;
			if (it->key == key && same_config(it->config, config))
				found = std::move(it->image);
			// Only the first entry for the item is examined. It is erased even when key or
			// settings differ, so a stale preview is never taken later.
			p.waiting.erase(it);
			break;
		}
	}
	// Ownership passes to the caller; create hands it on to the map's shared_ptr.
	return found.release();
}

// Lives until exit; the entries go at exit with it.
cache_state &state() {
	static cache_state s;
	return s;
}

// Bytes per pixel of the raw samples, used by image_bytes; any format not listed counts as 4.
int sample_bytes(uint32_t format) {
	switch (format) {
	case PIX_FMT_Y01:
		return 1;
	case PIX_FMT_Y02:
		return 2;
	case PIX_FMT_RGB3:
		return 3;
	case PIX_FMT_RGB4:
		return 6;
	case PIX_FMT_RGB8:
	case PIX_FMT_RGBF:
		return 12;
	default:
		return 4;
	}
}

void log_entry(const char *operation, const QString &key, const preview_image *image, bool present) {
	if (present)
		indigo_debug("preview: %s(%s) == %p\n", operation, key.toUtf8().constData(), (const void *)image);
	else
		indigo_debug("preview: %s(%s) - no preview\n", operation, key.toUtf8().constData());
}

// Callers hold the mutex.
preview_image *locked_get(const QString &key, const char *operation) {
	cache_state &s = state();
	auto it = s.map.constFind(key);
	preview_image *image = it == s.map.constEnd() ? nullptr : it->get();
	log_entry(operation, key, image, it != s.map.constEnd());
	return image;
}

bool locked_remove(const QString &key) {
	cache_state &s = state();
	auto it = s.map.find(key);
	log_entry("_remove", key, it == s.map.end() ? nullptr : it->get(), it != s.map.end());
	if (it == s.map.end())
		return false;
	// The bytes are subtracted before erase, because erasing drops the map's shared_ptr, which may
	// free the image that image_bytes reads.
	s.bytes -= preview_cache::image_bytes(it->get());
	s.map.erase(it);
	return true;
}

void locked_store(const QString &key, preview_image *image) {
	cache_state &s = state();
	// The old entry goes first so its bytes are not counted twice. Replacing a key frees the old
	// image, which ends any pointer get returned for it.
	locked_remove(key);
	s.bytes += preview_cache::image_bytes(image);
	s.map.insert(key, std::shared_ptr<preview_image>(image));
}

// Makes room for an entry of incoming bytes: the first entries in the map's
// order go while there are 32 or more, or while the bytes would pass the limit.
void locked_evict(long long incoming) {
	cache_state &s = state();
	// The loop stops on an empty map, so an image larger than the limit is still stored, alone.
	// With 32 entries, one goes before the new one is stored, which keeps the count at 32.
	while (!s.map.isEmpty() && (s.map.size() >= PREVIEW_CACHE_ENTRIES || s.bytes + incoming > s.limit))
		locked_remove(s.map.constBegin().key());
}

} // namespace

long long preview_cache::image_bytes(const preview_image *image) {
	if (!image)
		return 0;
	// Example: a 100 x 50 image with raw samples of 3 bytes each adds 15000 bytes to the picture's
	// own size.
	long long raw = image->m_raw_data ? (long long)image->m_width * image->m_height * sample_bytes(image->m_pix_format) : 0;
	return (long long)image->sizeInBytes() + raw;
}

QString preview_cache::create_key(const indigo_property *property, const char *item_name) {
	// Device is read as Latin-1, the names as UTF-8; device "dev", property "prop" and item "item"
	// give "dev.prop.item".
	return QString::fromLatin1(property->device) + "." + QString::fromUtf8(property->name) + "." + QString::fromUtf8(item_name);
}

QString preview_cache::create_key(const indigo_property *property, const indigo_item *item) {
	return create_key(property, item->name);
}

bool preview_cache::create(const indigo_property *property, const indigo_item *item, stretch_config_t config) {
	if (!property || !item)
		return false;
	cache_state &s = state();
	std::lock_guard<std::recursive_mutex> guard(s.mutex);
	QString key = create_key(property, item);
	// Removing first keeps the old bytes out of the eviction sum and leaves the key absent if
	// building fails.
	locked_remove(key);
	// The cache mutex is held when take_prepared takes the prepared mutex; clear keeps the same
	// order, and prepare and forget_prepared take only the prepared mutex.
	preview_image *image = take_prepared(item, key, config);
	if (image)
		indigo_debug("preview: prepared(%s) == %p\n", key.toUtf8().constData(), (const void *)image);
	else
		image = create_blob_preview(property, item, config);
	if (!image)
		return false;
	locked_evict(image_bytes(image));
	locked_store(key, image);
	return true;
}

bool preview_cache::add(const QString &key, preview_image *image) {
	cache_state &s = state();
	std::lock_guard<std::recursive_mutex> guard(s.mutex);
	// add never evicts, so entries stored here can pass both limits.
	locked_remove(key);
	if (!image)
		return false;
	locked_store(key, image);
	return true;
}

preview_image *preview_cache::get(const QString &key) {
	std::lock_guard<std::recursive_mutex> guard(state().mutex);
	return locked_get(key, "get");
}

bool preview_cache::remove(const indigo_property *property, const char *item_name) {
	if (!property || !item_name)
		return false;
	return remove(create_key(property, item_name));
}

bool preview_cache::remove(const QString &key) {
	std::lock_guard<std::recursive_mutex> guard(state().mutex);
	return locked_remove(key);
}

bool preview_cache::restretch(const QString &key, stretch_config_t config) {
	std::lock_guard<std::recursive_mutex> guard(state().mutex);
	preview_image *old = locked_get(key, "_get");
	if (!old)
		return false;
	// Only an entry with its own raw samples can be rendered again. locked_store frees the old
	// image only after create_preview has read those samples.
	preview_image *image = old->m_raw_data ? create_preview(old->m_width, old->m_height, old->m_pix_format, old->m_raw_data, config) : nullptr;
	if (!image)
		return true;  // a display-only picture keeps its look
	locked_store(key, image);
	return true;
}

bool preview_cache::rebuild(const QString &key, const indigo_item *item, stretch_config_t config) {
	std::lock_guard<std::recursive_mutex> guard(state().mutex);
	if (!item || !locked_get(key, "_get"))
		return false;
	preview_image *image = create_blob_item_preview(item, config);
	// A failed build still returns true and keeps the old entry.
	if (image)
		locked_store(key, image);
	return true;
}

void preview_cache::obsolete(const char *device, const char *property, const char *item_name) {
	if (!device || !property || !item_name)
		return;
	std::lock_guard<std::recursive_mutex> guard(state().mutex);
	QString key = QString::fromLatin1(device) + "." + QString::fromUtf8(property) + "." + QString::fromUtf8(item_name);
	preview_image *image = locked_get(key, "obsolete");
	if (!image || image->isNull())
		return;
	// Painting changes the cached picture in place; its size and the byte count stay the same. The
	// font is a fifteenth of the height (300 rows give 20 pixels, never below 1), and the text
	// starts a twentieth in from the top and left.
	QPainter painter(image);
	painter.setPen(QColor(241, 183, 1));
	QFont font = painter.font();
	font.setPixelSize(qMax(1, image->height() / 15));
	painter.setFont(font);
	painter.drawText(QRect(image->width() / 20, image->height() / 20, image->width(), image->height()), 0, QString::fromUtf8("⌛ Busy..."));
}

void preview_cache::clear() {
	cache_state &s = state();
	// old is declared before the cache guard, so the old entries are freed after the cache mutex
	// is released. waiting is freed after the prepared mutex is released but while the cache mutex
	// is still held.
	QHash<QString, std::shared_ptr<preview_image>> old;
	std::lock_guard<std::recursive_mutex> guard(s.mutex);
	old.swap(s.map);
	s.bytes = 0;
	std::deque<prepared_preview> waiting;
	std::lock_guard<std::mutex> prepared_guard(prepared().mutex);
	waiting.swap(prepared().waiting);
}

void preview_cache::set_byte_limit(long long bytes) {
	std::lock_guard<std::recursive_mutex> guard(state().mutex);
	state().limit = bytes;
}

int preview_cache::count() {
	std::lock_guard<std::recursive_mutex> guard(state().mutex);
	return state().map.size();
}

long long preview_cache::bytes() {
	std::lock_guard<std::recursive_mutex> guard(state().mutex);
	return state().bytes;
}

bool preview_cache::prepare(const indigo_property *property, const indigo_item *item, stretch_config_t config) {
	if (!property || !item)
		return false;
	// The preview is built before any lock is taken, so building blocks neither the cache nor the
	// prepared list.
	std::unique_ptr<preview_image> image(create_blob_preview(property, item, config));
	if (!image)
		return false;
	prepared_state &p = prepared();
	// Declared before the guard, so dropped previews are freed after the prepared mutex is
	// released.
	std::deque<prepared_preview> dropped;
	std::lock_guard<std::mutex> guard(p.mutex);
	for (auto it = p.waiting.begin(); it != p.waiting.end();) {
		if (it->item == item) {
			dropped.push_back(std::move(*it));
			it = p.waiting.erase(it);
		} else {
			++it;
		}
	}
	// After this loop at most 3 entries wait, so the push leaves at most PREVIEW_CACHE_PREPARED.
	// The oldest go first, and the item keeps a single entry.
	while (p.waiting.size() >= PREVIEW_CACHE_PREPARED) {
		dropped.push_back(std::move(p.waiting.front()));
		p.waiting.pop_front();
	}
	p.waiting.push_back(prepared_preview{ item, create_key(property, item), config, std::move(image) });
	return true;
}

void preview_cache::forget_prepared(const indigo_item *item) {
	if (!item)
		return;
	prepared_state &p = prepared();
	// Declared before the guard, so the dropped preview is freed after the mutex is released.
	// prepare leaves at most one entry per item, so the first match is the only one.
	std::unique_ptr<preview_image> dropped;
	std::lock_guard<std::mutex> guard(p.mutex);
	for (auto it = p.waiting.begin(); it != p.waiting.end(); ++it) {
		if (it->item == item) {
			dropped = std::move(it->image);
			p.waiting.erase(it);
			return;
		}
	}
}

int preview_cache::prepared_count() {
	std::lock_guard<std::mutex> guard(prepared().mutex);
	return (int)prepared().waiting.size();
}
