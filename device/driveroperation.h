// One driver operation as the program calls it: a function that takes a
// context first, and that context.
//
// The driver ABI's C functions carry no context, so an in-process driver
// (the simulator) binds its object here, while a loaded library's C function
// is its own context, reached through a one-line trampoline. Either way a
// call is one indirect call to a function that knows its target; copying
// is two words.
#ifndef ARVEX_DEVICE_DRIVEROPERATION_H
#define ARVEX_DEVICE_DRIVEROPERATION_H

#include <cstddef>
#include <type_traits>

template <typename Prototype>
class DriverOperation;

template <typename R, typename... Args>
class DriverOperation<R (*)(Args...)>
{
public:
    using Prototype = R (*)(Args...);

    DriverOperation() = default;

    DriverOperation(std::nullptr_t) {}
    // A plain function with the operation's prototype: a library's entry
    // point or a test's function; null gives an empty operation.
    DriverOperation(Prototype function)
    {
        if (function) {
            call = &callPlain;
            context = reinterpret_cast<void *>(function);
        }
    }
    // A captureless lambda, through its function.
    template <typename F,
              std::enable_if_t<std::is_convertible<F, Prototype>::value
                                   && !std::is_same<std::decay_t<F>, Prototype>::value
                                   && !std::is_same<std::decay_t<F>, std::nullptr_t>::value,
                               int> = 0>
    DriverOperation(F function) : DriverOperation(static_cast<Prototype>(function))
    {
    }

    // Function(*object, arguments...) for a driver object of this process;
    // the object must outlive every copy of the operation.
    template <typename Object, R (*Function)(Object &, Args...)>
    static DriverOperation bind(Object *object)
    {
        DriverOperation op;
        op.call = &callBound<Object, Function>;
        op.context = object;
        return op;
    }

    R operator()(Args... args) const { return call(context, args...); }
    explicit operator bool() const { return call != nullptr; }
    bool operator==(const DriverOperation &other) const
    {
        return call == other.call && context == other.context;
    }
    bool operator!=(const DriverOperation &other) const { return !(*this == other); }

private:
    using Call = R (*)(void *, Args...);

    static R callPlain(void *function, Args... args)
    {
        return reinterpret_cast<Prototype>(function)(args...);
    }
    template <typename Object, R (*Function)(Object &, Args...)>
    static R callBound(void *object, Args... args)
    {
        return Function(*static_cast<Object *>(object), args...);
    }

    Call call = nullptr;
    void *context = nullptr;
};

#endif
