"""QELD v1 messages.

Each class wraps one decoded Protocol Buffers message of ``instance.proto``:
``from_bytes`` decodes an encoded message (malformed bytes raise
``google.protobuf.message.DecodeError``), and the message's fields read as
attributes of the object.
"""

from google.protobuf import message as _message

from . import instance_pb2 as _pb2

__all__ = ["Instance", "Function", "Constraint", "DecisionVariable"]


class _Message:
    __slots__ = ("raw",)
    _message_class: type

    def __init__(self, raw: _message.Message) -> None:
        self.raw = raw

    @classmethod
    def from_bytes(cls, data: bytes):
        raw = cls._message_class()
        raw.ParseFromString(data)
        return cls(raw)

    def __getattr__(self, name: str):
        # Only reached for names that are not the wrapper's own; `raw` itself
        # is missing only on an object made without __init__.
        if name == "raw":
            raise AttributeError(name)
        return getattr(self.raw, name)

    def __repr__(self) -> str:
        return f"{type(self).__name__}({self.raw})"


def _message_wrapper(name: str) -> type:
    return type(name, (_Message,), {"__slots__": (), "_message_class": getattr(_pb2, name), "__module__": __name__})


Instance = _message_wrapper("Instance")
Function = _message_wrapper("Function")
Constraint = _message_wrapper("Constraint")
DecisionVariable = _message_wrapper("DecisionVariable")
