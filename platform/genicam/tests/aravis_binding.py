"""Aravis 0.8's GenICam engine through ctypes, for the scripts that let it judge our descriptions.

L is Aravis's library, G GObject's; fn gives one of Aravis's functions its result and argument types.
The calls both judges use are bound here; each script binds the rest it needs with fn.
"""
import ctypes as C

L = C.CDLL("libaravis-0.8.so.0")
G = C.CDLL("libgobject-2.0.so.0")
vp = C.c_void_p
G.g_error_free.argtypes = [vp]
G.g_object_unref.argtypes = [vp]


def fn(name, restype, *argtypes):
    f = getattr(L, name)
    f.restype = restype
    f.argtypes = list(argtypes)
    return f


gc_new = fn("arv_gc_new", vp, vp, C.c_char_p, C.c_size_t)
gc_get_node = fn("arv_gc_get_node", vp, vp, C.c_char_p)
get_enum = fn("arv_gc_enumeration_get_string_value", C.c_char_p, vp, C.POINTER(vp))
