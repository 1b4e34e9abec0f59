-- A batch push in one call: the clinic's lock, the head and the duplicate
-- check read after it, then the body, the batch, the next number and the
-- origin's head. Each statement of the function sees what the push before
-- it committed, so the clinic's lock is held for this call and the commit,
-- with no round trip to the service in between.
CREATE FUNCTION relay_push(p_org text, p_id text, p_origin text, p_from bigint, p_to bigint, p_created bigint,
                           p_max_hlc bigint, p_size bigint, p_uploaded_by text, p_quarantined boolean,
                           p_object text, p_body bytea, p_now bigint, OUT r_outcome text, OUT r_head bigint)
LANGUAGE plpgsql AS $$
DECLARE
  v_seq bigint;
  v_known boolean;
BEGIN
  SELECT o.next_seq INTO v_seq FROM organisations o WHERE o.id = p_org FOR UPDATE;
  IF NOT FOUND THEN
    r_outcome := 'no_org';
    r_head := 0;
    RETURN;
  END IF;
  SELECT coalesce((SELECT h.head FROM heads h WHERE h.org_id = p_org AND h.origin = p_origin), 0),
         EXISTS (SELECT 1 FROM batches b WHERE b.org_id = p_org AND b.id = p_id)
    INTO r_head, v_known;
  IF v_known OR p_to <= r_head THEN
    r_outcome := 'duplicate';
    RETURN;
  END IF;
  IF p_from > r_head THEN
    r_outcome := 'gap';
    RETURN;
  END IF;
  INSERT INTO stored_objects AS s (name, body, created_ms) VALUES (p_object, p_body, p_now)
    ON CONFLICT (name) DO UPDATE SET body = excluded.body;
  INSERT INTO batches (org_id, seq, id, origin, from_seq, to_seq, created_at, max_hlc_ms, size, uploaded_by,
                       quarantined, object)
    VALUES (p_org, v_seq, p_id, p_origin, p_from, p_to, p_created, p_max_hlc, p_size, p_uploaded_by,
            p_quarantined, p_object);
  UPDATE organisations o SET next_seq = v_seq + 1 WHERE o.id = p_org;
  IF p_quarantined THEN
    r_outcome := 'quarantined';
    RETURN;
  END IF;
  INSERT INTO heads AS h (org_id, origin, head) VALUES (p_org, p_origin, p_to)
    ON CONFLICT (org_id, origin) DO UPDATE SET head = excluded.head;
  r_outcome := 'accepted';
  r_head := p_to;
END
$$;
