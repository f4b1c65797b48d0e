#pragma once

// An object that a module's factory made, held by the unit. Its deleter is
// bound where the object is adopted (where its type is complete), so the unit
// can hold objects of contracts it only declares, and each object is deleted
// through its virtual destructor while its module is still loaded.

#include <memory>

template <class T>
struct ModuleObjectDeleter {
    void (*destroy)(T*) = nullptr;
    void operator()(T* p) const {
        if (p && destroy) destroy(p);
    }
};

template <class T>
using ModuleObject = std::unique_ptr<T, ModuleObjectDeleter<T>>;

template <class T>
ModuleObject<T> AdoptModuleObject(T* object) {
    return ModuleObject<T>(object, ModuleObjectDeleter<T>{[](T* p) { delete p; }});
}
