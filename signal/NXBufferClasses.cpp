#include "NXBufferClasses.h"

#include <mutex>

#include "ClassRegistry.h"
#include "NXBlockBuffer.h"
#include "NXComplexBuffer.h"
#include "NXIntegerBuffer.h"
#include "NXRealBuffer.h"
#include "NXRealMatrixBuffer.h"

void RegisterNXBufferClasses() {
  static std::once_flag once;
  std::call_once(once, [] {
    RegisterSerializableClass<TNXBlockBuffer>("TNXBlockBuffer");
    RegisterSerializableClass("TNXRealBuffer", typeid(TNXRealBuffer), [] {
      return std::shared_ptr<ISerializable>(TNXRealBuffer::Create());
    });
    RegisterSerializableClass<TNXComplexBuffer>("TNXComplexBuffer");
    RegisterSerializableClass<TNXIntegerBuffer>("TNXIntegerBuffer");
    RegisterSerializableClass<TNXRealMatrixBuffer>("TNXRealMatrixBuffer");
    RegisterSerializableClass<TNXRealBufferList>("TNXRealBufferList");
  });
}
