#include "NXBufferClasses.h"

#include "ClassRegistry.h"
#include "NXBlockBuffer.h"
#include "NXComplexBuffer.h"
#include "NXIntegerBuffer.h"
#include "NXRealBuffer.h"
#include "NXRealMatrixBuffer.h"

void RegisterNXBufferClasses() {
  RegisterSerializableClass<TNXBlockBuffer>("TNXBlockBuffer");
  RegisterSerializableClass("TNXRealBuffer", typeid(TNXRealBuffer),
                            [] { return std::shared_ptr<ISerializable>(TNXRealBuffer::Create()); });
  RegisterSerializableClass<TNXComplexBuffer>("TNXComplexBuffer");
  RegisterSerializableClass<TNXIntegerBuffer>("TNXIntegerBuffer");
  RegisterSerializableClass<TNXRealMatrixBuffer>("TNXRealMatrixBuffer");
  RegisterSerializableClass<TNXRealBufferList>("TNXRealBufferList");
}
