meta:
  id: xdc
  title: XDC data file
  application: qorven (writes it), xdcdump (reads it)
  file-extension: xdc
  xref:
    mime: application/x-xdc-data
  license: MIT
  endian: le
doc: |
  XDC data: a short binary file of fixed-layout records that declares how a
  loadable module (an OZT) behaves under multithreading, as `qorven` writes
  it and `xdcdump` reads it.

  Every integer is a 32-bit unsigned value stored least significant byte
  first; text is 8-bit characters. A file is a 32-byte file header followed
  by `bag_count` bags back to back with no alignment gaps, and nothing after
  the last one. A bag is an 80-byte bag header followed by `data_size` bytes
  of bag data.

  Bags appear in this order: the application bag when an application is
  named, the module-info bag when the mode has one, then the SMP bag.

  Every rule a valid file keeps is a `valid` check here, so a parse that
  succeeds is of a file `xdcdump` calls valid: fields that must be zero,
  the names and descriptions each kind of bag may carry, the counts and
  lengths that must agree with the bytes that follow.
doc-ref: docs/FORMAT.md, "The XDC data file"
seq:
  - id: header
    type: file_header
  - id: bags
    type: bag
    repeat: expr
    repeat-expr: header.bag_count
  - id: trailing
    size-eos: true
    valid:
      expr: _.length == 0
    doc: Nothing follows the last bag the header counts.
types:
  file_header:
    doc: FileHeader, 32 bytes.
    seq:
      - id: magic
        contents: BAGF
        doc: '"BAGF", the signature.'
      - id: version
        type: u4
        valid: 2
        doc: word1, always 2.
      - id: bag_count
        type: u4
        doc: Number of bags that follow.
      - id: padding
        size: 20
        type: zeros
        doc: 20 zero bytes.
  bag:
    doc: A BagHeader, 80 bytes, and its data.
    seq:
      - id: kind
        type: u4
        enum: bag_kind
        valid:
          in-enum: true
        doc: The kind of bag, which says how its data is laid out.
      - id: padding
        size: 4
        type: zeros
        doc: A zero word.
      - id: data_size
        type: u4
        doc: Bag bytes that follow these 80.
      - id: name
        type: name_field(16)
        valid:
          expr: _.text == expected_name
        doc: NameField of width 16, the kind's own name.
      - id: description
        type: name_field(32)
        valid:
          expr: >-
            kind == bag_kind::smp
              ? (_.text == "MT Safe OZT" or _.text == "APIs not to be funnelled")
              : kind == bag_kind::module_info
                ? (_.text == "MT Safe OZT" or _.text == "QEV OZT Info"
                   or _.text == "APIs to be funnelled")
                : _.text == "Application name"
        doc: NameField of width 32, one of the texts the kind may carry.
      - id: tail
        size: 20
        type: zeros
        doc: 20 zero bytes.
      - id: data
        size: data_size
        doc: The bag's data, by its kind.
        type:
          switch-on: kind
          cases:
            'bag_kind::application': application_data
            'bag_kind::module_info': module_info_data
            'bag_kind::smp': smp_bag_data
    instances:
      expected_name:
        doc: The name every bag of the kind has.
        value: >-
          kind == bag_kind::smp ? "SMP_Bag"
            : kind == bag_kind::module_info ? "QEV_Bag" : "QEV Application"
  name_field:
    doc: |
      NameField of width W: a length byte L, at most W-1, the text without a
      terminating zero, then zero up to the end of the field.
    params:
      - id: width
        type: u1
    seq:
      - id: len_text
        type: u1
        valid:
          max: width - 1
        doc: Length L of the text, at most W-1.
      - id: text
        type: str
        size: len_text
        encoding: ASCII
        doc: The text, without a terminating zero.
      - id: fill
        size: width - 1 - len_text
        type: zeros
        doc: Zero up to the end of the field.
  zeros:
    doc: Bytes that are all zero.
    seq:
      - id: bytes
        type: u1
        repeat: eos
        valid: 0
  info_block:
    doc: |
      InfoBlock, 16 bytes, the first data of a module-info or application
      bag.
    seq:
      - id: flags
        type: u4
        valid:
          expr: (_ & ~0xf) == 0
        doc: INFO_* flags, bits of `info_flag`; no other bit is set.
      - id: entry_count
        type: u4
        doc: Names in the bag's ApiList; 0 for a bag without one.
      - id: payload_length
        type: u4
        valid:
          expr: _ == _io.size - 16
        doc: Payload bytes that follow the block; the bag's data_size is always 16 + payload_length.
      - id: padding
        size: 4
        type: zeros
        doc: A zero word.
    instances:
      is_mt_safe:
        value: (flags & info_flag::mt_safe.to_i) != 0
        doc: The OZT is MT safe.
      is_preemptible:
        value: (flags & info_flag::preemptible.to_i) != 0
        doc: The OZT is preemptible.
      is_funnel_listed:
        value: (flags & info_flag::funnel_listed.to_i) != 0
        doc: The APIs of the bag's list are funnelled.
      is_mt_unsafe:
        value: (flags & info_flag::mt_unsafe.to_i) != 0
        doc: The OZT is MT unsafe.
  application_data:
    doc: |
      The application bag's data: an InfoBlock with no flags and no entries,
      then the application name whole, however long, and one zero byte.
    seq:
      - id: info
        type: info_block
        valid:
          expr: _.flags == 0 and _.entry_count == 0 and _.payload_length > 0
      - id: name
        terminator: 0
        doc: The application name, its bytes as given (UTF-8 from qorven -a), with no zero inside.
      - id: rest
        size-eos: true
        valid:
          expr: _.length == 0
        doc: The name's zero byte is the last byte of the bag.
  module_info_data:
    doc: "The module-info bag's data: an InfoBlock, then the list for `-f` when one follows."
    seq:
      - id: info
        type: info_block
        valid:
          expr: _.payload_length > 0 or _.entry_count == 0
      - id: api_list
        size: info.payload_length
        type: api_list(info.entry_count)
        if: info.payload_length > 0
        doc: The APIs to be funnelled; a module-info bag of another description has none.
  smp_bag_data:
    doc: "The SMP bag's data: an SmpData, then the list for `-d` when one follows."
    seq:
      - id: smp
        type: smp_data
      - id: api_list
        size: smp.payload_length
        type: api_list(smp.entry_count)
        if: smp.payload_length > 0
        doc: The APIs not to be funnelled, when not all are unfunnelled.
  smp_data:
    doc: SmpData, 32 bytes, the first data of the SMP bag.
    seq:
      - id: magic
        contents: SMPD
        doc: '"SMPD", the block''s signature.'
      - id: version
        type: u4
        valid: 1
        doc: word1, always 1.
      - id: all_apis_unfunnelled
        type: u4
        valid:
          expr: '_ == 1 ? _io.size == 32 : (_ == 0 and _io.size > 32)'
        doc: '1: no API is funnelled, and no list follows; 0: the listed APIs are not.'
      - id: entry_count
        type: u4
        valid:
          expr: _io.size > 32 or _ == 0
        doc: Names in the ApiList that follows.
      - id: payload_length
        type: u4
        valid:
          expr: _ == _io.size - 32
        doc: List bytes that follow the block; the bag's data_size is always 32 + payload_length.
      - id: padding
        size: 12
        type: zeros
        doc: 12 zero bytes.
  api_list:
    doc: |
      ApiList payload: each name followed by one zero byte, then one more
      zero byte; an empty list is that single zero byte. A name may be
      empty, and holds any byte but zero.
    params:
      - id: entry_count
        type: u4
    seq:
      - id: names
        size: _io.size - 1
        type: api_names
        valid:
          expr: _.names.size == entry_count
        doc: As many names as the block's entry_count says.
      - id: end
        contents: [0]
        doc: The one more zero byte that ends the list.
  api_names:
    doc: The names of an ApiList, each followed by one zero byte.
    seq:
      - id: names
        terminator: 0
        repeat: eos
        doc: One name, without its zero byte.
enums:
  bag_kind:
    1:
      id: smp
      doc: >-
        The SMP bag, named "SMP_Bag", described "MT Safe OZT" or "APIs not
        to be funnelled": an SmpData, then the list for `-d`.
    2:
      id: module_info
      doc: >-
        The module-info bag, named "QEV_Bag", described "MT Safe OZT", "QEV
        OZT Info" or "APIs to be funnelled": an InfoBlock, then the list for
        `-f`.
    4:
      id: application
      doc: >-
        The application bag, named "QEV Application", described
        "Application name": an InfoBlock, then the application name.
  info_flag:
    1:
      id: mt_safe
      doc: INFO_MT_SAFE, shown as "MT safe".
    2:
      id: preemptible
      doc: INFO_PREEMPTIBLE, shown as "preemptible".
    4:
      id: funnel_listed
      doc: INFO_FUNNEL_LISTED, shown as "funnel listed"; the bag's list is of APIs to be funnelled.
    8:
      id: mt_unsafe
      doc: INFO_MT_UNSAFE, shown as "MT unsafe".
