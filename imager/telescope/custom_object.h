// The user's own sky objects: CustomObject and the store CustomObjectDatabase,
// kept in "zel_imager.objects" in the configuration folder.
#ifndef ZEL_CUSTOM_OBJECT_H
#define ZEL_CUSTOM_OBJECT_H

#include <QList>
#include <QMetaType>
#include <QString>

// One user object: RA in hours, Dec in degrees. Objects are equal by name.
class CustomObject {
public:
	CustomObject() = default;
	CustomObject(QString name, double ra, double dec, double mag, QString description);
	CustomObject(const CustomObject &) = default;
	CustomObject &operator=(const CustomObject &) = default;
	virtual ~CustomObject();

	bool operator==(const CustomObject &other) const { return m_name == other.m_name; }
	bool operator!=(const CustomObject &other) const { return m_name != other.m_name; }
	// The name contains text, ignoring case.
	bool matches(const QString &text) const;

	QString m_name;
	double m_ra = 0;
	double m_dec = 0;
	double m_mag = 0;
	QString m_description;
};

Q_DECLARE_METATYPE(CustomObject)
Q_DECLARE_METATYPE(CustomObject *)

// The list of user objects in insertion order, names unique. GUI thread only.
class CustomObjectDatabase {
public:
	// path empty: the objects file of the configuration folder.
	explicit CustomObjectDatabase(const QString &path = QString());
	~CustomObjectDatabase();
	CustomObjectDatabase(const CustomObjectDatabase &) = delete;
	CustomObjectDatabase &operator=(const CustomObjectDatabase &) = delete;

	// Adds every object of the file; a missing file adds nothing.
	void load();
	// Replaces the file with the list, all or nothing. False (logged) when
	// the file could not be written; it then keeps its old contents.
	bool save();
	// Trims both texts; false (logged) for a name that is already there.
	bool add(QString name, double ra, double dec, double mag, QString description);
	// Removes and deletes the first object of that name; false when none.
	bool remove(const QString &name);
	// Takes the first object of that name out without deleting it, its index
	// into index; null when none. put_back undoes it.
	CustomObject *take(const QString &name, int *index);
	void put_back(int index, CustomObject *object);
	// Exact, case-sensitive; -1 when none.
	int indexOf(const QString &name) const;
	const QList<CustomObject *> &list() const { return m_objects; }
	// The file this store reads and writes (empty when there is none).
	QByteArray path() const;

private:
	QString m_path;
	QList<CustomObject *> m_objects;
};

#endif
