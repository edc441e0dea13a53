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
        # Fields are read through __getattr__, so set the one slot directly.
        object.__setattr__(self, "raw", raw)

    @classmethod
    def from_bytes(cls, data: bytes):
        raw = cls._message_class()
        raw.ParseFromString(data)
        return cls(raw)

    def __getattr__(self, name: str):
        return getattr(self.raw, name)

    def __repr__(self) -> str:
        return f"{type(self).__name__}({self.raw})"


class Instance(_Message):
    __slots__ = ()
    _message_class = _pb2.Instance


class Function(_Message):
    __slots__ = ()
    _message_class = _pb2.Function


class Constraint(_Message):
    __slots__ = ()
    _message_class = _pb2.Constraint


class DecisionVariable(_Message):
    __slots__ = ()
    _message_class = _pb2.DecisionVariable
