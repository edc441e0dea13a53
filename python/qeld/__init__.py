"""The QELD instance exchange format: messages decoded from their bytes."""
