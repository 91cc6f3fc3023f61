// CustomObject and CustomObjectDatabase.
#include "custom_object.h"

#include <errno.h>
#include <string.h>

#include "config_path.h"
#include "indigo_base.h"
#include "objects_file.h"
#include "safe_write.h"

CustomObject::CustomObject(QString name, double ra, double dec, double mag, QString description)
	: m_name(std::move(name)), m_ra(ra), m_dec(dec), m_mag(mag), m_description(std::move(description)) {
}

CustomObject::~CustomObject() = default;

bool CustomObject::matches(const QString &text) const {
	return m_name.contains(text, Qt::CaseInsensitive);
}

CustomObjectDatabase::CustomObjectDatabase(const QString &path) : m_path(path) {
}

CustomObjectDatabase::~CustomObjectDatabase() {
	// The store owns every object in its list and deletes them here; take hands an object to the
	// caller until put_back returns it.
	qDeleteAll(m_objects);
}

QByteArray CustomObjectDatabase::path() const {
	// An explicit path wins. Otherwise the file name is joined to config_folder, and with no
	// folder the path is empty, so load reads nothing and save fails.
	if (!m_path.isEmpty())
		return m_path.toUtf8();
	char path[CONFIG_PATH_SIZE] = "";
	if (config_folder[0])
		format_config_path(path, config_folder, OBJECTS_FILE_NAME);
	return QByteArray(path);
}

void CustomObjectDatabase::load() {
	const QByteArray file = path();
	if (file.isEmpty())
		return;
	// Each line goes through add, so names are trimmed and a name repeated in the file is kept
	// only at its first appearance.
	read_objects_file(file.constData(), [this](const object_line &object) {
		add(QString::fromUtf8(object.name), object.ra, object.dec, object.mag, QString::fromUtf8(object.description));
	});
}

bool CustomObjectDatabase::save() {
	const QByteArray file = path();
	// The text is built from the whole list before the path is checked, so every object is logged
	// even when saving then fails.
	QByteArray text;
	for (const CustomObject *object : m_objects) {
		indigo_log("Saved object: \"%s\", %f, %f, %f, \"%s\"\n", object->m_name.toUtf8().constData(), object->m_ra, object->m_dec, object->m_mag,
			object->m_description.toUtf8().constData());
		text.append(format_object_line(object->m_name, object->m_ra, object->m_dec, object->m_mag, object->m_description));
	}
	if (file.isEmpty()) {
		indigo_error("Object file error: no configuration folder to save %s in", OBJECTS_FILE_NAME);
		return false;
	}
	if (!write_file_replacing(file.constData(), text.constData(), text.size())) {
		indigo_error("Object file error: cannot write %s (%s)", file.constData(), strerror(errno));
		return false;
	}
	return true;
}

bool CustomObjectDatabase::add(QString name, double ra, double dec, double mag, QString description) {
	// The name is trimmed before the duplicate check, so " M 31 " is refused when "M 31" is
	// stored.
	name = name.trimmed();
	description = description.trimmed();
	if (indexOf(name) >= 0) {
		indigo_log("OBJECT DUPLICATE [%s]\n", name.toUtf8().constData());
		return false;
	}
	m_objects.append(new CustomObject(name, ra, dec, mag, description));
	return true;
}

CustomObject *CustomObjectDatabase::take(const QString &name, int *index) {
	const int at = indexOf(name);
	if (index)
		*index = at;
	// takeAt removes the pointer from the list without deleting the object.
	return at < 0 ? nullptr : m_objects.takeAt(at);
}

void CustomObjectDatabase::put_back(int index, CustomObject *object) {
	// The index is clamped: -1 from a failed take puts the object first, and an index past the end
	// appends it.
	m_objects.insert(qBound(0, index, m_objects.size()), object);
}

bool CustomObjectDatabase::remove(const QString &name) {
	CustomObject *object = take(name, nullptr);
	if (!object) {
		indigo_log("OBJECT DOES NOT EXIST [%s]\n", name.toUtf8().constData());
		return false;
	}
	delete object;
	indigo_log("OBJECT REMOVED [%s]\n", name.toUtf8().constData());
	return true;
}

int CustomObjectDatabase::indexOf(const QString &name) const {
	// The search is linear in list order, so the first of several equal names wins.
	for (int i = 0; i < m_objects.size(); i++)
		if (m_objects[i]->m_name == name)
			return i;
	return -1;
}
