// Root of every signal datum that travels between components: buffers, media and audio buffers,
// buffer lists. A datum carries a list of attached data items (its custom data) that travel with
// it; copying a datum copies that list item by item.
//
// Data are shared through std::shared_ptr and must be created through make_shared (the buffers'
// static Create… functions do so): copies and access objects reach their datum through
// shared_from_this / weak_from_this.
//
// A datum writes itself to the runtime's keyed serializer: its attached items as the array
// "Custom", each with its registered class name (register the class first, ClassRegistry.h).
//
// Threading: a datum has no lock. It is handed between threads by reference; its custom list must
// not be changed while another thread uses the datum.
#pragma once

#include <cstdint>
#include <memory>
#include <vector>

#include "Serializer.h"

class TNXData;
class INXDataBuffer;
class INXRealBuffer;

// Raises ERangeError "Index out of range = %u", the index shown as an unsigned 32-bit number (so
// -1 reads 4294967295). The one index error of the signal data family.
[[noreturn]] void RaiseIndexOutOfRange(std::int32_t index);

// Interface of every signal datum.
class INXData {
 public:
  virtual ~INXData() = default;

  // The implementing object, so that a holder of any data interface can reach it.
  virtual TNXData* GetInstance() = 0;
  // A new datum of the same kind sharing this one's payload (a buffer: the same sample block),
  // carrying copies of the attached items. The caller casts it to the interface it needs.
  virtual std::shared_ptr<TNXData> MakeCopy() = 0;
  // Appends `data` itself (not a copy) to the attached items; duplicates are allowed.
  virtual void AddCustom(const std::shared_ptr<INXData>& data) = 0;
  virtual std::int32_t GetCustomCount() = 0;
  // The attached item at `index` (0-based) itself. Raises ERangeError outside 0..count-1.
  virtual std::shared_ptr<INXData> GetCustom(std::int32_t index) = 0;
};

class TNXData : public virtual INXData,
                public ISerializable,
                public std::enable_shared_from_this<TNXData> {
 public:
  // Create: a datum with no attached items.
  TNXData() = default;
  // CreateEx: a datum starting with copies of `other`'s attached items (none when null).
  explicit TNXData(INXData* other);
  ~TNXData() override = default;

  TNXData(const TNXData&) = delete;
  TNXData& operator=(const TNXData&) = delete;

  // Replaces the attached items by copies (MakeCopy) of `other`'s, in order. Nothing changes
  // when `other` is this datum; a null `other` leaves the list empty.
  void AssignData(const std::shared_ptr<INXData>& other) { AssignData(other.get()); }
  void AssignData(INXData* other);

  TNXData* GetInstance() override { return this; }
  // This datum as a buffer (null for other data): a virtual call where a checked cast through the
  // virtual interface bases walks the class hierarchy, on every send of every buffer.
  virtual INXDataBuffer* AsDataBuffer() { return nullptr; }
  // This datum as a real buffer (null for other data), for the same reason.
  virtual INXRealBuffer* AsRealBuffer() { return nullptr; }
  std::shared_ptr<INXData> GetDataIntf();
  // Raises EAbstractError here: every concrete datum class overrides it.
  std::shared_ptr<TNXData> MakeCopy() override;
  std::shared_ptr<INXData> MakeIntfCopy() { return MakeCopy(); }

  void AddCustom(const std::shared_ptr<INXData>& data) override;
  std::int32_t GetCustomCount() override;
  std::shared_ptr<INXData> GetCustom(std::int32_t index) override;

  // "Custom", also when empty. Reading replaces the list by the stored items (skipping those
  // that read back as nothing) when the key is there, and keeps it otherwise.
  void SerializationRead(TSerialReader& reader) override;
  void SerializationWrite(TSerialWriter& writer) override;

 private:
  std::vector<std::shared_ptr<INXData>> FCustom;
};
